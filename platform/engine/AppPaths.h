#pragma once
// The app's folders: the read-only data folder (Resources/, Settings/, StreamingAssets/) and the
// per-user writable persistent folder (preferences, resource cache, logs). Set once by the app
// (or a test) before anything reads them.

#include <filesystem>

namespace engine {

class AppPaths {
public:
    static const std::filesystem::path& DataDir() { return S().data; }
    static const std::filesystem::path& PersistentDir() { return S().persistent; }
    static std::filesystem::path ResourcesDir() { return S().data / "Resources"; }
    static std::filesystem::path SettingsDir() { return S().data / "Settings"; }
    static std::filesystem::path StreamingAssetsDir() { return S().data / "StreamingAssets"; }

    static void SetDataDir(std::filesystem::path p) { S().data = std::move(p); }
    static void SetPersistentDir(std::filesystem::path p) { S().persistent = std::move(p); }

private:
    struct State {
        std::filesystem::path data, persistent;
    };
    static State& S() {
        static State s;
        return s;
    }
};

}  // namespace engine
