/*
 * Turns a JSON rules text into an ordered list of patterns with tags and looks addresses up in it.
 * LoadFromFile passes the file's text to LoadFromJson, which checks every rule before replacing
 * the list; TagsFor then tries the patterns in order through Matches, which keeps no state.
 */
#include "platform/packages/PackRules.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace packages {

namespace {
base::Status Invalid(const std::string& sourceName, const std::string& why) {
    return base::Status::Error(base::StatusCode::InvalidArgument, sourceName + ": " + why);
}
}  // namespace

base::Status PackRules::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::Status::Error(base::StatusCode::IoError, "cannot read rules file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return base::Status::Error(base::StatusCode::IoError, "cannot read rules file " + path);
    return LoadFromJson(ss.str(), path);
}

base::Status PackRules::LoadFromJson(std::string_view json, const std::string& sourceName) {
    // The last argument turns off exceptions: malformed text gives a discarded value, which the
    // next line tests first.
    nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("rules") || !root["rules"].is_array())
        return Invalid(sourceName, "expected an object with a \"rules\" array");
    // Collected aside and swapped in at the end, so one bad rule leaves the old list whole.
    // Success replaces rules put in by Add as well.
    std::vector<Rule> rules;
    for (auto& r : root["rules"]) {
        if (!r.is_object() || !r.contains("pattern") || !r["pattern"].is_string())
            return Invalid(sourceName, "every rule needs a \"pattern\" text");
        Rule rule{r["pattern"].get<std::string>(), {}};
        if (r.contains("tags")) {
            if (!r["tags"].is_array()) return Invalid(sourceName, "\"tags\" of " + rule.Pattern + " is not an array");
            for (auto& t : r["tags"]) {
                if (!t.is_string() || t.get<std::string>().empty())
                    return Invalid(sourceName, "the tags of " + rule.Pattern + " must be non-empty texts");
                rule.Tags.push_back(t.get<std::string>());
            }
        }
        rules.push_back(std::move(rule));
    }
    _rules = std::move(rules);
    return base::Status::Ok();
}

std::vector<std::string> PackRules::TagsFor(std::string_view address) const {
    // A matching rule without tags also ends the search, so placed early it exempts its addresses
    // from later rules.
    for (auto& r : _rules)
        if (Matches(r.Pattern, address)) return r.Tags;
    return {};
}

bool PackRules::Matches(std::string_view p, std::string_view s) {
    // Iterative glob with one backtrack point per star kind.
    size_t pi = 0, si = 0;
    size_t starP = std::string_view::npos, starS = 0;
    bool starCrossesSlash = false;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            bool dbl = pi + 1 < p.size() && p[pi + 1] == '*';
            pi += dbl ? 2 : 1;
            if (dbl && pi < p.size() && p[pi] == '/') {
                // "**/" also matches no component at all.
                if (Matches(p.substr(pi + 1), s.substr(si))) return true;
            }
            starP = pi;
            starS = si;
            starCrossesSlash = dbl;
            continue;
        }
        if (pi < p.size() && (p[pi] == '?' ? s[si] != '/' : p[pi] == s[si])) {
            ++pi;
            ++si;
            continue;
        }
        // On a mismatch the star takes one more character and the rest is tried again. For "*.dll"
        // and "a.b.dll" it grows to "a.b" before ".dll" fits; on "lib/a.dll" it stops at the slash
        // and the match fails.
        if (starP != std::string_view::npos && (starCrossesSlash || s[starS] != '/')) {
            pi = starP;
            si = ++starS;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace packages
