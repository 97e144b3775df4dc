/*
 * Keeps the preferences as one JSON object in memory and mirrors it to a file. Getters, setters
 * and Save reach the object through Values, which loads the file on first use. Setters change
 * memory first and touch the disk only when asked to save. Loading filters the file through
 * ReadStore, and a file that fails there is renamed by SetAside while the run continues with an
 * empty object. All of this shares the single State behind S().
 */
#include "platform/framework/PrefsStore.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/MainThread.h"
#include "platform/base/ProcessState.h"
#include "platform/base/Result.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace framework {
namespace {

// `file` is empty until SetFile overrides the default path, and `loaded` says whether `values`
// reflects a load attempt, successful or not.
struct State {
    std::optional<std::filesystem::path> file;
    bool loaded = false;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    bool crashBeforeRename = false;
};
// Built on first call, so it is ready even for code that runs during static initialization.
State& S() {
    static State s;
    return s;
}

std::filesystem::path StoreFile() {
    auto& s = S();
    if (s.file) return *s.file;
    return engine::AppPaths::PersistentDir() / "prefs.json";
}

// Gives the file a name such as prefs.json.corrupt-<seconds since the epoch>. A failed rename does
// not throw; its reason takes the place of the new name in the log line.
void SetAside(const std::filesystem::path& file, const std::string& reason) {
    auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    AppLog::Error("PrefsStore: {0} {1}; set aside as {2}, starting with empty preferences", file.string(), reason,
                  ec ? std::string("(could not be renamed: ") + ec.message() + ")" : aside.string());
}

// The stored values; an empty object when there is no store file yet. A file that is not a
// preferences file fails and is left where it is.
base::Result<nlohmann::ordered_json> ReadStore(const std::filesystem::path& file) {
    auto values = nlohmann::ordered_json::object();
    std::ifstream in(file, std::ios::binary);
    if (!in) return values;
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns parse exceptions off, so bad text comes back as a discarded value.
    // An empty file is bad text too and fails, unlike a missing one.
    auto doc = nlohmann::ordered_json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return base::Status::Error(base::StatusCode::InvalidArgument, "is not a preferences file");
    // Nulls, arrays and nested objects are skipped without an error, so they also vanish from the
    // file at the next Save.
    for (auto& [k, v] : doc.items())
        if (v.is_string() || v.is_boolean() || v.is_number()) values[k] = v;
    return values;
}

nlohmann::ordered_json& Values() {
    base::AssertMainThread();
    auto& s = S();
    // A corrupt store is logged and set aside by Load; the run goes on with empty preferences.
    if (!s.loaded) (void)PrefsStore::Load();
    return s.values;
}

void Record(std::string_view key, const nlohmann::ordered_json& value) {
    engine::Transcript::Record("pref", {{"key", std::string(key)}, {"value", value}});
}

}  // namespace

bool PrefsStore::HasKey(std::string_view key) { return Values().contains(std::string(key)); }

std::string PrefsStore::GetString(std::string_view key, const std::string& defaultValue) {
    auto& v = Values();
    auto it = v.find(std::string(key));
    // A key holding another kind of value gives the default, so HasKey can be true while the
    // getter still answers defaultValue.
    return it != v.end() && it->is_string() ? it->get<std::string>() : defaultValue;
}

bool PrefsStore::GetBool(std::string_view key, bool defaultValue) {
    auto& v = Values();
    auto it = v.find(std::string(key));
    return it != v.end() && it->is_boolean() ? it->get<bool>() : defaultValue;
}

float PrefsStore::GetFloat(std::string_view key, float defaultValue) {
    auto& v = Values();
    auto it = v.find(std::string(key));
    // Any JSON number will do, so a hand-written 3 reads as 3.0f.
    return it != v.end() && it->is_number() ? it->get<float>() : defaultValue;
}

base::Status PrefsStore::Load() {
    base::AssertMainThread();
    auto& s = S();
    // Set before reading, so a failed load counts as done and Values does not try again on each
    // access. Load must use S() directly: going through Values before this point would call Load
    // again.
    s.loaded = true;
    s.values = nlohmann::ordered_json::object();
    auto file = StoreFile();
    auto read = ReadStore(file);
    if (!read.IsOk()) {
        SetAside(file, read.GetStatus().Text());
        // ReadStore's message is the tail of a sentence, which is why the path is put in front of
        // it here and in SetAside.
        return base::Status::Error(read.GetStatus().Code(), file.string() + " " + read.GetStatus().Text());
    }
    s.values = std::move(read).Value();
    return base::Status::Ok();
}

base::Status PrefsStore::SetString(std::string_view key, const std::string& value, bool saveNow) {
    // Replaces a value of any kind under this key. Values() may load the file first, so the new
    // value lands on top of the stored ones instead of being dropped by a later first load.
    Values()[std::string(key)] = value;
    Record(key, value);
    return saveNow ? Save() : base::Status::Ok();
}

base::Status PrefsStore::SetBool(std::string_view key, bool value, bool saveNow) {
    Values()[std::string(key)] = value;
    Record(key, value);
    return saveNow ? Save() : base::Status::Ok();
}

base::Status PrefsStore::SetFloat(std::string_view key, float value, bool saveNow) {
    Values()[std::string(key)] = value;
    Record(key, value);
    return saveNow ? Save() : base::Status::Ok();
}

base::Status PrefsStore::DeleteKey(std::string_view key, bool saveNow) {
    Values().erase(std::string(key));
    return saveNow ? Save() : base::Status::Ok();
}

base::Status PrefsStore::Save() {
    base::AssertMainThread();
    auto file = StoreFile();
    // Invalid UTF-8 in a string is replaced while dumping; the default handler would throw.
    std::string data = Values().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::error_code ec;
    // An error here is not reported by itself; the result of Save comes from the write below.
    std::filesystem::create_directories(file.parent_path(), ec);
    base::AtomicFile::WriteOptions options;
    // Read and write for the owner only.
    options.Mode = 0600;
    // The exchange disarms the test hook, so it affects a single Save.
    options.StopBeforeRenameForTests = std::exchange(S().crashBeforeRename, false);
    // On failure the shared writer has removed its temporary file and the old store is untouched.
    if (auto status = base::AtomicFile::Write(file, data, true, options); !status.IsOk()) {
        AppLog::Error("PrefsStore: {0}", status.Text());
        return status;
    }
    if (options.StopBeforeRenameForTests)
        return base::Status::Error(base::StatusCode::Internal, "PrefsStore: stopped before the rename (test)");
    return base::Status::Ok();
}

// Reads nothing yet: the next access through Values loads the new file and drops unsaved changes.
void PrefsStore::SetFile(const std::filesystem::path& file) {
    base::AssertMainThread();
    S().file = file;
    S().loaded = false;
}

std::filesystem::path PrefsStore::File() { return StoreFile(); }

// Also forgets the path given to SetFile and an armed crash simulation; files on disk stay as they
// are.
void PrefsStore::ResetForTests() { S() = State{}; }

void PrefsStore::SimulateCrashBeforeRenameForTests() { S().crashBeforeRename = true; }

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Stores, 0, "framework::PrefsStore",
                                             [] { PrefsStore::ResetForTests(); }};
}  // namespace

}  // namespace framework
