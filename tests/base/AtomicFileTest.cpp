// The one crash-safe writer and the whole-file reads, with their status codes; the file digest.

#include "platform/base/AtomicFile.h"
#include "platform/base/Result.h"
#include "platform/base/Sha256.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base::AtomicFile;
using base::StatusCode;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Only the direct entries of the folder are listed, subfolders included. directory_iterator gives
// them in no fixed order, so the sort is what lets callers compare against a literal list or pick
// an entry by index.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The mask drops the file type bits: a regular file's st_mode of 0100600 becomes 0600. Because st
// starts zeroed, a path that cannot be read answers 0 and so fails a comparison with a real mode.
mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(AtomicFileTest, WriteReplacesTheTargetWholeAndLeavesNothingBeside) {
    TempDir dir;
    auto file = dir / "prefs.json";
    WriteFile(file, "old");
    ASSERT_TRUE(AtomicFile::Write(file, "new content", true).IsOk());
    EXPECT_EQ(ReadFile(file), "new content");
    // Comparing the whole listing, not just looking for the target, also catches a temporary file
    // left behind.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"prefs.json"});

    AtomicFile::WriteOptions owner;
    owner.Mode = 0600;
    ASSERT_TRUE(AtomicFile::Write(dir / "key", "k", true, owner).IsOk());
    EXPECT_EQ(ModeOf(dir / "key"), 0600u);
}

TEST(AtomicFileTest, AFailedWriteNamesTheTargetAndKeepsWhatWasThere) {
    TempDir dir;
    // The parent folder does not exist and Write does not create it. The message must carry the
    // path the caller asked for, not that of a temporary file.
    auto status = AtomicFile::Write(dir / "missing-folder" / "f", "x", true);
    EXPECT_EQ(status.Code(), StatusCode::IoError);
    EXPECT_EQ(status.Text(), "cannot write " + (dir / "missing-folder" / "f").string() + ": No such file or directory");

    // A folder standing where the file belongs cannot be replaced; the temporary file goes.
    fs::create_directories(dir / "busy");
    status = AtomicFile::Write(dir / "busy", "x", false);
    EXPECT_EQ(status.Code(), StatusCode::IoError);
    // rfind with position 0 can match only at the start, so this is a prefix check; the system's
    // reason after the colon is left open.
    EXPECT_EQ(status.Text().rfind("cannot replace " + (dir / "busy").string() + ": ", 0), 0u) << status.Text();
    // The folder itself must survive. The list also shows that the first failed write did not
    // create "missing-folder".
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"busy"});
}

TEST(AtomicFileTest, NoReplaceNeverWritesOverAnExistingFile) {
    TempDir dir;
    AtomicFile::WriteOptions once;
    once.NoReplace = true;
    ASSERT_TRUE(AtomicFile::Write(dir / "key", "first", true, once).IsOk());
    // The same options are used twice: the first call succeeds because the name is free, the
    // second must fail and leave no temporary file.
    auto status = AtomicFile::Write(dir / "key", "second", true, once);
    EXPECT_EQ(status.Text(), "cannot create " + (dir / "key").string() + ": File exists");
    EXPECT_EQ(ReadFile(dir / "key"), "first");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"key"});
}

TEST(AtomicFileTest, ACrashBeforeTheRenameLeavesTheOldContentAndARecognisableTemporaryFile) {
    TempDir dir;
    WriteFile(dir / "f", "old");
    AtomicFile::WriteOptions crash;
    // Write stops after the temporary file is made and still answers Ok, so the folder looks as it
    // would after a crash at that point.
    crash.StopBeforeRenameForTests = true;
    ASSERT_TRUE(AtomicFile::Write(dir / "f", "new", true, crash).IsOk());
    EXPECT_EQ(ReadFile(dir / "f"), "old");
    auto names = Names(dir.Path());
    // This must stop the test on failure, since names[1] is indexed next. "f" sorts before any
    // longer name that begins with it, so the temporary file comes second.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(AtomicFile::IsTempName(names[1])) << names[1];
}

TEST(AtomicFileTest, ReadAnswersTheContentOrWhyNot) {
    TempDir dir;
    WriteFile(dir / "f", "12345");
    fs::create_directories(dir / "folder");
    struct Case {
        fs::path file;
        size_t maxBytes;
        StatusCode code;
        std::string text;
    };
    // The limit is inclusive: five bytes pass with a maximum of 5, while a maximum of 4 gives an
    // error, not shortened content. A folder exists, so it answers InvalidArgument, not NotFound.
    for (const auto& c : std::vector<Case>{
             {dir / "f", 5, StatusCode::Ok, ""},
             {dir / "f", 4, StatusCode::TooLarge, "cannot read " + (dir / "f").string() + ": larger than 4 bytes"},
             {dir / "none", 5, StatusCode::NotFound,
              "cannot read " + (dir / "none").string() + ": No such file or directory"},
             {dir / "folder", 5, StatusCode::InvalidArgument,
              "cannot read " + (dir / "folder").string() + ": not a regular file"},
         }) {
        auto read = AtomicFile::Read(c.file, c.maxBytes);
        EXPECT_EQ(read.GetStatus().Code(), c.code) << c.file << " " << c.maxBytes;
        EXPECT_EQ(read.GetStatus().Text(), c.text) << c.file;
        if (read.IsOk()) {
            EXPECT_EQ(read.Value(), "12345");
        }
    }
}

TEST(AtomicFileTest, TemporaryNamesAreRecognised) {
    // A temporary name needs a non-empty base, ".tmp", digits, an underscore and digits again.
    // ".tmp1_2" has no base, "a.tmp_2" and "a.tmp1_" each lack a number, and "a.tmp1x_2" has a
    // letter among the digits.
    for (auto [name, temp] : std::vector<std::pair<std::string, bool>>{{"CacheIndex.txt.tmp12_0", true},
                                                                       {"a.tmp1_23", true},
                                                                       {"CacheIndex.txt", false},
                                                                       {".tmp1_2", false},
                                                                       {"a.tmp_2", false},
                                                                       {"a.tmp1_", false},
                                                                       {"a.tmp1x_2", false}})
        EXPECT_EQ(AtomicFile::IsTempName(name), temp) << name;
}

TEST(Sha256Test, OfFileAnswersDigestAndSizeOrWhyNot) {
    TempDir dir;
    WriteFile(dir / "f", "abc");
    auto digest = base::Sha256::OfFile(dir / "f");
    ASSERT_TRUE(digest.IsOk()) << digest.GetStatus().Text();
    // Hashing from disk and hashing from memory must agree on the same three bytes.
    EXPECT_EQ(digest->Hex, base::Sha256::OfBytes("abc"));
    EXPECT_EQ(digest->SizeBytes, 3);
    auto missing = base::Sha256::OfFile(dir / "none");
    EXPECT_EQ(missing.GetStatus().Code(), StatusCode::NotFound);
    EXPECT_EQ(missing.GetStatus().Text(), "cannot open " + (dir / "none").string() + ": No such file or directory");
}

TEST(ResultTest, AnOkStatusGivenAsAnErrorIsAnInternalFault) {
    // A Result built from a status holds no value, so keeping Ok here would promise one that does
    // not exist; the code becomes Internal instead.
    base::Result<int> r{base::Status::Ok()};
    EXPECT_FALSE(r.IsOk());
    EXPECT_EQ(r.GetStatus().Code(), StatusCode::Internal);
    base::Result<int> v{7};
    EXPECT_TRUE(v.IsOk());
    EXPECT_TRUE(v.GetStatus().IsOk());
}

}  // namespace
