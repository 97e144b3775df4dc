#pragma once
// A test fixture that drives the real engine with a manual clock: fresh process-wide state for
// every test, a temporary persistent folder, the data folder of the build (or one the test
// makes), and frame stepping with RunFrames / Advance.

#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Transcript.h"
#include "tests/support/Poll.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A temporary folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);
// The text without the line ends and spaces it ends with.
std::string Trimmed(std::string text);

// Resets every process-wide piece of state the engine, the framework and the launcher keep
// (base::ProcessState::ResetAllForTests).
void ResetProcessState();

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One frame of `dtSeconds` (default 1/60 s).
    void RunFrame(double dtSeconds = 1.0 / 60.0);
    void RunFrames(int n, double dtSeconds = 1.0 / 60.0);
    // Runs frames until `done` or `maxFrames` (real-world waits: threads, sockets); returns done().
    template <class F>
    bool RunUntil(F done, int maxFrames = 3000, double dtSeconds = 1.0 / 60.0) {
        for (int i = 0; i < maxFrames && !done(); ++i) RunFrame(dtSeconds);
        return done();
    }
    // The same for results that come from worker threads: frames of `dtSeconds` on the manual
    // clock, with a short real pause between them, for at most `realSeconds`.
    template <class F>
    bool RunUntilReal(F done, double realSeconds = 10, double dtSeconds = 1.0 / 60.0) {
        return PollUntil(
            done, realSeconds, [&] { RunFrame(dtSeconds); }, PollPause::Fixed(std::chrono::milliseconds(1)));
    }
    int64_t Frame() const { return _engine->FrameCount(); }

    // Loads content/Resources/Scenes/Main.json-like scene with the UI root only (no GameEntry).
    void LoadUiRootScene();

    // Transcript records seen since SetUp.
    const std::vector<nlohmann::ordered_json>& Records() const { return _records; }
    std::vector<nlohmann::ordered_json> RecordsOf(const std::string& event) const;

    std::shared_ptr<engine::ManualClock> _clock;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<TempDir> _persistent;

private:
    std::vector<nlohmann::ordered_json> _records;
    base::Subscription _listener;
};

}  // namespace testing_support
