// The device id across starts and failed writes.

#include "platform/engine/AppEnvironment.h"
#include "platform/engine/EngineLog.h"
#include "tests/support/EngineFixture.h"

#include <sys/resource.h>

#include <csignal>

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
// Every write that would grow a file fails (EFBIG) while this lives: a full disk, in effect.
class FileWritesFail {
public:
    FileWritesFail() {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = _saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FileWritesFail() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }

private:
    struct rlimit _saved {};
    void (*_savedHandler)(int) = SIG_DFL;
};

bool IsDeviceId(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}  // namespace

class AppEnvironmentTest : public testing_support::EngineFixture {};

TEST_F(AppEnvironmentTest, DeviceIdIsKeptAcrossStartsAndAFailedWriteLeavesWhatWasThere) {
    auto file = _persistent->Path() / "device-id";
    auto otherFiles = [&] {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(_persistent->Path()))
            if (e.path() != file) names.push_back(e.path().filename().string());
        return names;
    };
    // A device id is made once, stored with a line end and read back by the next start.
    const std::string first = engine::AppEnvironment::DeviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceId(first)) << first;
    EXPECT_EQ(ReadFile(file), first + "\n");
    engine::AppEnvironment::ResetForTests();
    EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), first);

    // A stored id is read, never rewritten, even when nothing can be written.
    {
        FileWritesFail full;
        engine::AppEnvironment::ResetForTests();
        EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), first);
    }
    EXPECT_EQ(ReadFile(file), first + "\n");

    // An unreadable id is replaced; when that write fails the old file stays as it was, and a
    // start with no file at all leaves none behind (an empty file would read as no id).
    for (std::string before : {"not an id\n", ""}) {
        SCOPED_TRACE(before.empty() ? "no file" : "a damaged file");
        std::filesystem::remove(file);
        if (!before.empty()) WriteFile(file, before);
        std::vector<std::string> warnings;
        auto sink = engine::EngineLog::AddSink(
            [&](engine::EngineLog::Level, const std::string& text) { warnings.push_back(text); });
        std::string id;
        {
            FileWritesFail full;
            engine::AppEnvironment::ResetForTests();
            id = engine::AppEnvironment::DeviceUniqueIdentifier();
        }
        EXPECT_TRUE(IsDeviceId(id)) << id;
        EXPECT_EQ(engine::AppEnvironment::DeviceUniqueIdentifier(), id) << "one id for the whole run";
        EXPECT_EQ(std::filesystem::exists(file), !before.empty());
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(file), before);
        }
        EXPECT_TRUE(otherFiles().empty()) << "no temporary file is left";
        sink.Reset();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("device id could not be stored: cannot write " + file.string(), 0), 0u)
            << warnings[0];
    }

    // Once writing works again the next start stores a fresh id.
    engine::AppEnvironment::ResetForTests();
    const std::string stored = engine::AppEnvironment::DeviceUniqueIdentifier();
    EXPECT_EQ(ReadFile(file), stored + "\n");
}
