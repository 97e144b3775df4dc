/*
 * Sets up and tears down the real engine for each test and offers small file helpers. Time moves
 * only when a test runs a frame: the manual clock is advanced, then the engine runs, and its hook
 * ticks the framework's update driver. Transcript records are collected by a listener for the test
 * to examine.
 */
#include "tests/support/EngineFixture.h"

#include "platform/base/ProcessState.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Scene.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/framework/UpdateDriver.h"

#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    _path = std::filesystem::temp_directory_path() / ("launcher-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(_path);
}
TempDir::~TempDir() {
    // With an error code the removal does not throw, which in a destructor would end the test
    // process.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

void ResetProcessState() { base::ProcessState::ResetAllForTests(); }

void EngineFixture::SetUp() {
    // Also done before the test, since earlier code in the same process may have left state
    // behind.
    ResetProcessState();
    _persistent = std::make_unique<TempDir>();
    engine::AppPaths::SetDataDir(LAUNCHER_DATA_DIR);
    engine::AppPaths::SetPersistentDir(_persistent->Path());
    _clock = std::make_shared<engine::ManualClock>();
    _engine = std::make_unique<engine::Engine>(_clock);
    _engine->SetUpdateHook([](float dt, float realDt) { framework::UpdateDriver::Tick(dt, realDt); });
    _listener = engine::Transcript::AddListener([this](const nlohmann::ordered_json& r) { _records.push_back(r); });
    framework::ModuleRegistry::Get<framework::UpdateDriver>();
}

// The listener goes first, so the steps after it add no records. Process-wide state is reset while
// the engine still exists, and the folder goes last because the persistent path points into it.
void EngineFixture::TearDown() {
    _listener.Reset();
    ResetProcessState();
    _engine.reset();
    _persistent.reset();
}

void EngineFixture::RunFrame(double dtSeconds) {
    // Advanced first, so the frame already sees the new time.
    _clock->Advance(dtSeconds);
    _engine->RunFrame();
}

void EngineFixture::RunFrames(int n, double dtSeconds) {
    for (int i = 0; i < n; ++i) RunFrame(dtSeconds);
}

void EngineFixture::LoadUiRootScene() {
    auto root = engine::Scene::CreateObject("UIRoot");
    auto canvas = std::make_shared<engine::SceneObject>("UICanvas");
    canvas->HasRect = true;
    canvas->SetParent(root.get());
}

std::vector<nlohmann::ordered_json> EngineFixture::RecordsOf(const std::string& event) const {
    std::vector<nlohmann::ordered_json> out;
    for (auto& r : _records)
        if (r["event"] == event) out.push_back(r);
    return out;
}

}  // namespace testing_support
