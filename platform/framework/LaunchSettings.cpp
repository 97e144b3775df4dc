#include "platform/framework/LaunchSettings.h"

#include "platform/base/ProcessState.h"
#include "platform/framework/AppLog.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

namespace framework {
using base::Status;
using base::StatusCode;

namespace {

Status Refused(std::string text) { return Status::Error(StatusCode::InvalidArgument, std::move(text)); }

struct State {
    LaunchSettings settings;
};
State& S() {
    static State s;
    return s;
}

enum class Kind { Text, Int, Bool, List };
struct Field {
    const char* name;
    Kind kind;
    void* (*get)(LaunchSettings&);
};

#define FIELD(NAME, KIND)                                                      \
    {                                                                          \
#NAME, Kind::KIND, [](LaunchSettings & s) -> void* { return &s.NAME; } \
    }
const std::vector<Field>& Fields() {
    static const std::vector<Field> f = {
        FIELD(Procedures, List),
        FIELD(EntranceProcedure, Text),
        FIELD(AppVersion, Text),
        FIELD(PlatformName, Text),
        FIELD(ServerUrl, Text),
        FIELD(CaFile, Text),
        FIELD(UpdateStyle, Int),
        FIELD(UpdateNotice, Int),
        FIELD(DownloadableAssemblies, List),
        FIELD(MetadataAssemblies, List),
        FIELD(MainAssemblyName, Text),
        FIELD(EnableCodeLoading, Bool),
        FIELD(PlayMode, Int),
        FIELD(PackageName, Text),
        FIELD(UpdatableWhilePlaying, Bool),
        FIELD(MaxParallelDownloads, Int),
        FIELD(DownloadRetryCount, Int),
        FIELD(PublisherKey, Text),
        FIELD(EditorAssetRoot, Text),
    };
    return f;
}
#undef FIELD

const Field* FindField(std::string_view name) {
    for (auto& f : Fields())
        if (name == f.name) return &f;
    return nullptr;
}

std::string SetFromJson(LaunchSettings& s, const Field& f, const nlohmann::json& v) {
    void* p = f.get(s);
    switch (f.kind) {
        case Kind::Text:
            if (!v.is_string()) return std::string(f.name) + " must be a string";
            *static_cast<std::string*>(p) = v.get<std::string>();
            return "";
        case Kind::Int:
            if (!v.is_number_integer()) return std::string(f.name) + " must be an integer";
            if (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
                return std::string(f.name) + " is out of range";
            *static_cast<int*>(p) = v.get<int>();
            return "";
        case Kind::Bool:
            if (!v.is_boolean()) return std::string(f.name) + " must be true or false";
            *static_cast<bool*>(p) = v.get<bool>();
            return "";
        case Kind::List: {
            if (!v.is_array()) return std::string(f.name) + " must be an array of strings";
            std::vector<std::string> list;
            for (auto& e : v) {
                if (!e.is_string()) return std::string(f.name) + " must be an array of strings";
                list.push_back(e.get<std::string>());
            }
            *static_cast<std::vector<std::string>*>(p) = std::move(list);
            return "";
        }
    }
    return "";
}

}  // namespace

LaunchSettings& LaunchSettings::Instance() { return S().settings; }

// In place: a reference taken from Instance() before the reset stays valid.
void LaunchSettings::ResetForTests() { S() = State{}; }

const std::vector<std::string>& LaunchSettings::FieldNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& f : Fields()) n.emplace_back(f.name);
        return n;
    }();
    return names;
}

Status LaunchSettings::SetLoginServerUrl(const std::string& url) {
    if (url.empty()) {
        AppLog::Warning("SetLoginServerUrl Error! url is null or empty.");
        return Refused("SetLoginServerUrl: url is null or empty");
    }
    _loginServerUrl = url;
    return Status::Ok();
}

Status LaunchSettings::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::Error(StatusCode::IoError, path + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadFromJson(ss.str(), path);
}

Status LaunchSettings::LoadFromJson(std::string_view text, const std::string& sourceName) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return Refused(sourceName + ": not valid JSON");
    if (!doc.is_object()) return Refused(sourceName + ": the settings must be a JSON object");
    LaunchSettings next = *this;
    for (auto& [key, value] : doc.items()) {
        const Field* f = FindField(key);
        if (!f) return Refused(sourceName + ": unknown setting \"" + key + "\"");
        if (auto err = SetFromJson(next, *f, value); !err.empty()) return Refused(sourceName + ": " + err);
    }
    *this = std::move(next);
    return Status::Ok();
}

Status LaunchSettings::Override(std::string_view name, std::string_view value) {
    const Field* f = FindField(name);
    if (!f) return Refused("unknown setting \"" + std::string(name) + "\"");
    void* p = f->get(*this);
    std::string v(value);
    switch (f->kind) {
        case Kind::Text: *static_cast<std::string*>(p) = v; return Status::Ok();
        case Kind::Int: {
            int n = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size())
                return Refused("setting " + std::string(name) + ": \"" + v + "\" is not an integer");
            *static_cast<int*>(p) = n;
            return Status::Ok();
        }
        case Kind::Bool:
            if (v == "true" || v == "1") *static_cast<bool*>(p) = true;
            else if (v == "false" || v == "0") *static_cast<bool*>(p) = false;
            else return Refused("setting " + std::string(name) + ": \"" + v + "\" is not true or false");
            return Status::Ok();
        case Kind::List: {
            std::vector<std::string> list;
            size_t start = 0;
            while (!v.empty() && start <= v.size()) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos) comma = v.size();
                list.push_back(v.substr(start, comma - start));
                start = comma + 1;
            }
            *static_cast<std::vector<std::string>*>(p) = std::move(list);
            return Status::Ok();
        }
    }
    return Status::Ok();
}

namespace {
const base::ProcessState::Registration RESET{base::ResetRank::Stores, 1, "framework::LaunchSettings",
                                             [] { LaunchSettings::ResetForTests(); }};
}  // namespace

}  // namespace framework
