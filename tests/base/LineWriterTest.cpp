// The line writer: a reader that does not read never holds up Write (the lines past the queue's
// bound are dropped and counted), Close writes out everything queued in order however long the
// reader takes, and a broken stream is said once.

#include "platform/base/LineWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LineWriterTest, AReaderThatDoesNotReadNeverBlocksWriteAndTheDropsAreCounted) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    constexpr size_t BOUND = 8;
    constexpr int LINES = 100;
    base::LineWriter writer(fds[1], true, BOUND);
    // Larger than any pipe's buffer: the writer thread is stuck in it until the reader reads,
    // so every line after it waits in the queue or is dropped.
    const std::string big(4 << 20, 'x');
    ASSERT_TRUE(writer.Write(big + "\n"));
    std::string expected = big + "\n";
    int accepted = 0;
    for (int i = 0; i < LINES; ++i) {
        std::string line = "line " + std::to_string(i) + "\n";
        if (writer.Write(line)) {
            ++accepted;
            expected += line;
        }
    }
    // Reaching here is the point: all of them returned while nobody read.
    EXPECT_LE(accepted, static_cast<int>(BOUND));
    EXPECT_EQ(writer.Dropped(), static_cast<uint64_t>(LINES - accepted));
    // The last record is never dropped, and is written last.
    writer.WriteAlways("exit\n");
    expected += "exit\n";

    std::string out;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(writer.Close(), static_cast<uint64_t>(LINES - accepted));
    reader.join();
    close(fds[0]);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "the written lines differ from the accepted ones in order";
    EXPECT_EQ(writer.Close(), static_cast<uint64_t>(LINES - accepted)) << "a second Close answers the same count";
}

TEST(LineWriterTest, FlushAndCloseWriteEveryQueuedLineInOrder) {
    auto path = std::filesystem::temp_directory_path() / ("line-writer-" + std::to_string(getpid()) + ".txt");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    constexpr int LINES = 1000;
    std::string expected;
    {
        base::LineWriter writer(fd, true, LINES);
        for (int i = 0; i < LINES / 2; ++i) {
            expected += "record " + std::to_string(i) + "\n";
            ASSERT_TRUE(writer.Write("record " + std::to_string(i) + "\n"));
        }
        writer.Flush();
        EXPECT_EQ(read(), expected) << "Flush returns once what was queued is on the descriptor";
        for (int i = LINES / 2; i < LINES; ++i) {
            expected += "record " + std::to_string(i) + "\n";
            ASSERT_TRUE(writer.Write("record " + std::to_string(i) + "\n"));
        }
        writer.WriteAlways("exit\n");
        expected += "exit\n";
        EXPECT_EQ(writer.Close(), 0u);
    }
    EXPECT_EQ(read(), expected);
    std::filesystem::remove(path);
}

TEST(LineWriterTest, AFailedWriteIsSaidOnceAndTheRestIsDiscarded) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    std::mutex mutex;
    std::vector<int> errors;
    base::LineWriter writer(fd, true, 16, [&](int err) {
        std::lock_guard lock(mutex);
        errors.push_back(err);
    });
    for (int i = 0; i < 5; ++i) writer.Write("line\n");
    writer.Flush();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(errors, std::vector<int>{ENOSPC});
    }
    EXPECT_EQ(writer.Close(), 0u) << "a broken stream's lines are not slow ones";
}

}  // namespace
