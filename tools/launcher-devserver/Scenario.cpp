/*
 * Reads a scenario from JSON text and refuses whatever does not fit the format, so that the server
 * can use the result without checking it again. Parse goes from the root down through one function
 * per level, and each passes on the path of its value, so an error names its place, such as
 * "login.primary.version-check[0].status". Load and Default both go through Parse. Errors leave as
 * std::runtime_error.
 */
#include "tools/launcher-devserver/Scenario.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;

// Being noreturn, it lets ParseKind end with a call to it and callers use a value right after the
// check.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

void RequireObject(const Json& value, const std::string& where) {
    if (!value.is_object()) {
        Fail(where, "must be an object");
    }
}

// Refuses members the format does not define, so that a misspelt key is an error.
void CheckMembers(const Json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || key == name;
        }
        if (!known) {
            Fail(where, "unknown member \"" + key + "\"");
        }
    }
}

// An absent key gives the default, which is not range-checked; a present one must be a JSON
// integer, so 200.0 and "200" are refused.
int ReadInt(const Json& object, const char* key, const std::string& where, int defaultValue, int minValue,
            int maxValue) {
    auto it = object.find(key);
    if (it == object.end()) {
        return defaultValue;
    }
    // The range is tested on long long, before narrowing: 4294967496 would become 200 as a 32-bit
    // int and pass.
    if (!it->is_number_integer() || it->get<long long>() < minValue || it->get<long long>() > maxValue) {
        Fail(where + "." + key,
             "must be an integer from " + std::to_string(minValue) + " to " + std::to_string(maxValue));
    }
    return static_cast<int>(it->get<long long>());
}

bool ReadBool(const Json& object, const char* key, const std::string& where, bool defaultValue) {
    auto it = object.find(key);
    if (it == object.end()) {
        return defaultValue;
    }
    if (!it->is_boolean()) {
        Fail(where + "." + key, "must be true or false");
    }
    return it->get<bool>();
}

// None means the key is absent, which differs from an empty string: "body": "" counts as a given
// body and is sent empty. A JSON null is refused.
std::optional<std::string> ReadString(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        Fail(where + "." + key, "must be a string");
    }
    return it->get<std::string>();
}

// Ten minutes, or 600000 ms; the limit for the delay of a login answer and for that of the
// resource requests.
constexpr int MAX_DELAY_MS = 10 * 60 * 1000;

// The result has exactly one of a body, an envelope or the close flag. HandleLogin depends on
// this, as it dereferences the envelope whenever the other two are missing.
LoginAnswer ParseAnswer(const Json& value, const std::string& where) {
    RequireObject(value, where);
    // A "comment" member is accepted but not read, which gives scenario files room for notes that
    // JSON itself lacks.
    CheckMembers(value, where, {"status", "envelope", "body", "contentType", "delayMs", "close", "comment"});
    LoginAnswer answer;
    answer.Status = ReadInt(value, "status", where, 200, 100, 599);
    answer.DelayMs = ReadInt(value, "delayMs", where, 0, 0, MAX_DELAY_MS);
    answer.Close = ReadBool(value, "close", where, false);
    answer.Body = ReadString(value, "body", where);
    if (auto contentType = ReadString(value, "contentType", where)) {
        answer.ContentType = *contentType;
    }
    if (auto it = value.find("envelope"); it != value.end()) {
        RequireObject(*it, where + ".envelope");
        answer.Envelope = *it;
    }
    if (answer.Body && answer.Envelope) {
        Fail(where, "give either \"envelope\" or \"body\", not both");
    }
    if (answer.Close && (answer.Body || answer.Envelope)) {
        Fail(where, "an answer that closes the connection has no \"envelope\" or \"body\"");
    }
    if (!answer.Body && !answer.Close && !answer.Envelope) {
        // An empty envelope asks for defaults throughout: {"status": 503} is sent with code 503
        // and success false.
        answer.Envelope = Json::object();
    }
    return answer;
}

std::map<std::string, std::vector<LoginAnswer>> ParseBase(const Json& value, const std::string& where) {
    RequireObject(value, where);
    CheckMembers(value, where, {Scenario::VERSION_CHECK, Scenario::PARAMETER});
    std::map<std::string, std::vector<LoginAnswer>> endpoints;
    for (const auto& [endpoint, answers] : value.items()) {
        const std::string at = where + "." + endpoint;
        // An empty array must be refused here, because NextAnswer indexes with the size minus 1 to
        // repeat the last answer.
        if (!answers.is_array() || answers.empty()) {
            Fail(at, "must be a non-empty array of answers");
        }
        auto& list = endpoints[endpoint];
        for (size_t i = 0; i < answers.size(); ++i) {
            list.push_back(ParseAnswer(answers[i], at + "[" + std::to_string(i) + "]"));
        }
    }
    return endpoints;
}

// Compares with the output of KindName, so the names are spelt in one place for reading and for
// recording. A new kind has to be added to this list and to the switch in KindName, or it cannot
// be used in a scenario.
ResourceFault::Kind ParseKind(const std::string& name, const std::string& where) {
    for (auto kind : {ResourceFault::Kind::Status, ResourceFault::Kind::Corrupt, ResourceFault::Kind::Cut,
                      ResourceFault::Kind::Stall, ResourceFault::Kind::Close}) {
        if (name == ResourceFault::KindName(kind)) {
            return kind;
        }
    }
    Fail(where, "unknown fault \"" + name + "\" (status, corrupt, cut, stall or close)");
}

ResourceFault ParseFault(const Json& value, const std::string& where) {
    RequireObject(value, where);
    CheckMembers(value, where, {"file", "fault", "status", "seconds", "attempts", "comment"});
    ResourceFault fault;
    auto file = ReadString(value, "file", where);
    if (!file || file->empty()) {
        // Covers both a missing and an empty name.
        Fail(where + ".file", "is required");
    }
    fault.File = *file;
    auto kind = ReadString(value, "fault", where);
    if (!kind) {
        Fail(where + ".fault", "is required");
    }
    fault.FaultKind = ParseKind(*kind, where + ".fault");
    // Read and range-checked for each kind of fault, though HandleResource uses it only for the
    // status kind.
    fault.Status = ReadInt(value, "status", where, 404, 100, 599);
    // The minimum is 1, so a fault cannot be switched off with 0; in an outage, by contrast, 0
    // means no limit.
    fault.Attempts = ReadInt(value, "attempts", where, 1, 1, 1000000);
    if (auto it = value.find("seconds"); it != value.end()) {
        // Fractions are allowed, so 0.5 stalls for half a second.
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 3600) {
            Fail(where + ".seconds", "must be a number of seconds from 0 to 3600");
        }
        fault.StallSeconds = it->get<double>();
    }
    return fault;
}

void ParseResources(const Json& value, Scenario& scenario) {
    const std::string where = "resources";
    RequireObject(value, where);
    CheckMembers(value, where, {"delayMs", "down", "faults"});
    scenario.ResourceDelayMs = ReadInt(value, "delayMs", where, 0, 0, MAX_DELAY_MS);
    // A null counts as no outage. An empty object does start one: with the defaults, each resource
    // request gets a 503.
    if (auto it = value.find("down"); it != value.end() && !it->is_null()) {
        const std::string at = where + ".down";
        RequireObject(*it, at);
        CheckMembers(*it, at, {"status", "close", "attempts"});
        ResourceOutage outage;
        outage.Status = ReadInt(*it, "status", at, 503, 100, 599);
        outage.Close = ReadBool(*it, "close", at, false);
        outage.Attempts = ReadInt(*it, "attempts", at, 0, 0, 1000000);
        scenario.Outage = outage;
    }
    if (auto it = value.find("faults"); it != value.end()) {
        if (!it->is_array()) {
            Fail(where + ".faults", "must be an array");
        }
        for (size_t i = 0; i < it->size(); ++i) {
            // File order is kept, and it matters: NextFault takes the first match that still has
            // attempts left.
            scenario.Faults.push_back(ParseFault((*it)[i], where + ".faults[" + std::to_string(i) + "]"));
        }
    }
}

}  // namespace

// The names serve as the "fault" values in a scenario and as the fault labels in the log and the
// request list, so renaming one changes both.
const char* ResourceFault::KindName(Kind kind) {
    switch (kind) {
        case Kind::Status: return "status";
        case Kind::Corrupt: return "corrupt";
        case Kind::Cut: return "cut";
        case Kind::Stall: return "stall";
        case Kind::Close: return "close";
    }
    return "?";
}

Scenario Scenario::Parse(const std::string& text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Converts the library's exception to the type used for the other errors, which is the one
        // Load catches to add the file name.
        throw std::runtime_error(std::string("not valid JSON: ") + e.what());
    }
    RequireObject(root, "scenario");
    CheckMembers(root, "scenario", {"description", "login", "parameters", "resources"});
    Scenario scenario;
    if (auto it = root.find("login"); it != root.end()) {
        RequireObject(*it, "login");
        CheckMembers(*it, "login", {PRIMARY, ALT});
        // The keys have passed CheckMembers, so only the two known base names can become keys of
        // Answers.
        for (const auto& [base, endpoints] : it->items()) {
            scenario.Answers[base] = ParseBase(endpoints, "login." + base);
        }
    }
    if (auto it = root.find("parameters"); it != root.end()) {
        if (!it->is_object() && !it->is_null()) {
            Fail("parameters", "must be an object or null");
        }
        scenario.Parameters = *it;
    }
    if (auto it = root.find("resources"); it != root.end()) {
        ParseResources(*it, scenario);
    }
    return scenario;
}

// Adds the file name to whatever Parse reports, for example "scenario a.json: login: must be an
// object". An empty file is read as empty text and ends in the "not valid JSON" error.
Scenario Scenario::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("scenario " + file.string() + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return Parse(text.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("scenario " + file.string() + ": " + e.what());
    }
}

// Goes through the same checks as a file. ${BASE} stays as it is here and is replaced when an
// answer is sent, since the port is not known yet. Only the primary base has a version-check
// answer, so the same request under /alt gets a 404, while the empty parameters are served under
// both.
Scenario Scenario::Default() {
    return Parse(R"({
  "login": {
    "primary": {
      "version-check": [
        {"envelope": {"code": 200, "message": "ok", "data": {
          "versionInfo": {"storeUrl": "", "hotfixUrl": "${BASE}/res"},
          "loginServerUrl": "", "testAd": false, "region": "local", "serverTag": "dev"}}}
      ]
    }
  },
  "parameters": {}
})");
}

}  // namespace devserver
