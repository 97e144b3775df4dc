#pragma once
// The device's persistent preferences: text, bool and float values by key, kept in
// <persistent folder>/prefs.json. Saving is crash-safe (base::AtomicFile): the new content is
// written to a temporary file, flushed to disk, and renamed over the old file. A store file that
// cannot be read as preferences is reported, set aside under a new name and never overwritten
// silently.
// Main thread only.

#include "platform/base/Status.h"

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

    // Sets a value; `saveNow` writes the store at once and answers that write (see Save). The
    // value is set in memory either way.
    [[nodiscard]] static base::Status SetString(std::string_view key, const std::string& value, bool saveNow = false);
    [[nodiscard]] static base::Status SetBool(std::string_view key, bool value, bool saveNow = false);
    [[nodiscard]] static base::Status SetFloat(std::string_view key, float value, bool saveNow = false);
    [[nodiscard]] static base::Status DeleteKey(std::string_view key, bool saveNow = false);
    // Reads the store file now, dropping what was set and not saved. A file that cannot be read
    // as preferences fails: it is logged, set aside and the store starts empty. Values are read
    // on first use without this call.
    [[nodiscard]] static base::Status Load();
    // Writes the store to disk. A failure is also logged on the AppLog, so a caller that only
    // goes on may drop it.
    [[nodiscard]] static base::Status Save();

    // The store file; defaults to <persistent folder>/prefs.json. Setting it reloads.
    static void SetFile(const std::filesystem::path& file);
    static std::filesystem::path File();
    // Test hooks: forget the loaded store (next use reads the file again); make the next Save
    // stop after writing the temporary file, as a crash between write and rename would.
    static void ResetForTests();
    static void SimulateCrashBeforeRenameForTests();
};

}  // namespace framework
