#include "platform/engine/AppEnvironment.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/ProcessState.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Transcript.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

namespace engine {
namespace {
struct State {
    std::string platform = "android";
    std::string version;
    std::optional<std::string> deviceId;
    bool quit = false;
    Frontend* frontend = nullptr;
};
State& S() {
    static State s;
    return s;
}

bool IsHex32(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string MakeDeviceId() {
    std::random_device rd;
    std::string id;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        unsigned v = rd() & 0xFF;
        id += hex[v >> 4];
        id += hex[v & 0xF];
    }
    return id;
}
}  // namespace

const std::string& AppEnvironment::PlatformName() { return S().platform; }
const std::string& AppEnvironment::ApplicationVersion() { return S().version; }

const std::string& AppEnvironment::DeviceUniqueIdentifier() {
    auto& s = S();
    if (s.deviceId) return *s.deviceId;
    auto dir = AppPaths::PersistentDir();
    auto file = dir / "device-id";
    std::string id;
    if (std::ifstream in(file); in) std::getline(in, id);
    if (!IsHex32(id)) {
        id = MakeDeviceId();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // Written whole and synced, or not at all: a failed write (a full disk) keeps the file
        // that was there and never leaves an empty one. This run keeps the new id either way.
        if (auto status = base::AtomicFile::Write(file, id + "\n", true); !status.IsOk())
            EngineLog::Warning("device id could not be stored: " + status.Text());
    }
    s.deviceId = id;
    return *s.deviceId;
}

void AppEnvironment::Quit() {
    if (!S().quit) Transcript::Record("quit");
    S().quit = true;
}
bool AppEnvironment::QuitRequested() { return S().quit; }

base::Status AppEnvironment::OpenURL(const std::string& url) {
    auto lower = url.substr(0, 8);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool schemeOk = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    bool clean = true;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F || c == ' ') clean = false;
    size_t hostStart = url.find("://");
    bool hasHost = hostStart != std::string::npos && hostStart + 3 < url.size() && url[hostStart + 3] != '/';
    if (!schemeOk || !clean || !hasHost) {
        const std::string text = "OpenURL refused (only http and https URLs are opened): " + url;
        EngineLog::Warning(text);
        return base::Status::Error(base::StatusCode::InvalidArgument, text);
    }
    Transcript::Record("open_url", {{"url", url}});
    if (S().frontend) S().frontend->OpenUrl(url);
    return base::Status::Ok();
}

void AppEnvironment::SetPlatformName(std::string name) { S().platform = std::move(name); }
void AppEnvironment::SetApplicationVersion(std::string version) { S().version = std::move(version); }
void AppEnvironment::SetFrontend(Frontend* frontend) { S().frontend = frontend; }
void AppEnvironment::ResetForTests() { S() = State{}; }

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Channels, 2, "engine::AppEnvironment",
                                             [] { AppEnvironment::ResetForTests(); }};
}  // namespace

}  // namespace engine
