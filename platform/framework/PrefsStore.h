#pragma once
// The device's persistent preferences: text, bool and float values by key, kept in
// <persistent folder>/prefs.json. Saving is crash-safe (base::AtomicFile): the new content is
// written to a temporary file, flushed to disk, and renamed over the old file. A store file that
// cannot be read as preferences is reported, set aside under a new name and never overwritten
// silently.
// Main thread only.

#include <filesystem>
#include <string>
#include <string_view>

namespace framework {

class PrefsStore {
public:
    static bool HasKey(std::string_view key);
    static std::string GetString(std::string_view key, const std::string& defaultValue = "");
    static bool GetBool(std::string_view key, bool defaultValue = false);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);

    // Sets a value; `saveNow` writes the store at once.
    static void SetString(std::string_view key, const std::string& value, bool saveNow = false);
    static void SetBool(std::string_view key, bool value, bool saveNow = false);
    static void SetFloat(std::string_view key, float value, bool saveNow = false);
    static void DeleteKey(std::string_view key, bool saveNow = false);
    // Writes the store to disk; returns false (and logs) when it could not.
    static bool Save();

    // The store file; defaults to <persistent folder>/prefs.json. Setting it reloads.
    static void SetFile(const std::filesystem::path& file);
    static std::filesystem::path File();
    // Test hooks: forget the loaded store (next use reads the file again); make the next Save
    // stop after writing the temporary file, as a crash between write and rename would.
    static void ResetForTests();
    static void SimulateCrashBeforeRenameForTests();
};

}  // namespace framework
