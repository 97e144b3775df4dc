// The preferences file: crash-safe writes, every kind of value, a corrupt file.

#include "platform/framework/AppLog.h"
#include "platform/framework/PrefsStore.h"
#include "tests/support/EngineFixture.h"

#include <filesystem>

using namespace framework;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Writes preferences through PrefsStore, or plants a broken file, and checks what a later process
// would find. The store is used through static calls, so ResetForTests has to come between writing
// and reading; without it the reads could be answered from memory and prove nothing about the
// file.
class PrefsStoreTest : public testing_support::EngineFixture {};

TEST_F(PrefsStoreTest, PrefsSurviveACrashBetweenWriteAndRename) {
    // This save has to succeed, because the test needs an older file that the interrupted save can
    // leave intact.
    ASSERT_TRUE(PrefsStore::SetString("GAME_VERSION", "1.0", true).IsOk());
    PrefsStore::SimulateCrashBeforeRenameForTests();
    EXPECT_FALSE(PrefsStore::SetString("GAME_VERSION", "2.0", true).IsOk()) << "a save cut short is not a save";
    PrefsStore::ResetForTests();  // a new process reads the file
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.0");
}

TEST_F(PrefsStoreTest, PrefsOfEveryKindAreReadBackFromTheStoredFile) {
    ASSERT_TRUE(PrefsStore::SetString("GAME_VERSION", "1.2.3").IsOk());
    ASSERT_TRUE(PrefsStore::SetBool("Setting.MusicMuted", true).IsOk());
    ASSERT_TRUE(PrefsStore::SetBool("Setting.SoundMuted", false).IsOk());
    ASSERT_TRUE(PrefsStore::SetFloat("Setting.MusicVolume", 0.25f).IsOk());
    ASSERT_TRUE(PrefsStore::Save().IsOk());
    PrefsStore::ResetForTests();  // a new process reads the file
    EXPECT_EQ(PrefsStore::GetString("GAME_VERSION"), "1.2.3");
    // Defaults opposite to the stored values, so that a dropped value cannot pass.
    EXPECT_TRUE(PrefsStore::GetBool("Setting.MusicMuted", false));
    EXPECT_FALSE(PrefsStore::GetBool("Setting.SoundMuted", true));
    // Tells a stored false from a key that was never written.
    EXPECT_TRUE(PrefsStore::HasKey("Setting.SoundMuted"));
    EXPECT_FLOAT_EQ(PrefsStore::GetFloat("Setting.MusicVolume", 1.0f), 0.25f);
}

TEST_F(PrefsStoreTest, CorruptPrefsFileIsSetAsideNotOverwritten) {
    auto file = _persistent->Path() / "prefs.json";
    // Has to be in place before the first PrefsStore call of this test: the HasKey below makes the
    // store read the file and report it.
    WriteFile(file, "{ not json");
    AppLogCapture log;
    EXPECT_FALSE(PrefsStore::HasKey("x"));
    EXPECT_TRUE(log.ContainsPart(LogLevel::Error, "set aside"));
    ASSERT_TRUE(PrefsStore::SetString("x", "1", true).IsOk());
    // The name is matched by its prefix only, since its ending is not fixed here. Looking after
    // the save shows that writing a new file left the old bytes alone. If several files matched,
    // the last one visited would decide.
    bool keptAside = false;
    for (auto& e : std::filesystem::directory_iterator(_persistent->Path()))
        if (e.path().filename().string().rfind("prefs.json.corrupt-", 0) == 0)
            keptAside = ReadFile(e.path()) == "{ not json";
    EXPECT_TRUE(keptAside);
}
