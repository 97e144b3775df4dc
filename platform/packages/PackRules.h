#pragma once
// Tag rules of a package build: which assets carry which tags. A rules file is JSON:
//   {"rules": [{"pattern": "Config/**", "tags": ["PRELOAD"]}, {"pattern": "*.dll", "tags": ["Base"]}]}
// Patterns match an asset's address: '*' matches within one path component, '**' across
// components, '?' one character. The first rule that matches gives the tags; an address no rule
// matches carries no tag.

#include "platform/base/Status.h"

#include <string>
#include <string_view>
#include <vector>

namespace packages {

class PackRules {
public:
    struct Rule {
        std::string Pattern;
        std::vector<std::string> Tags;
    };

    // Reads a rules file; the error names the file. The rules are unchanged after a failure.
    base::Status LoadFromFile(const std::string& path);
    base::Status LoadFromJson(std::string_view json, const std::string& sourceName);
    void Add(Rule rule) { _rules.push_back(std::move(rule)); }

    std::vector<std::string> TagsFor(std::string_view address) const;
    static bool Matches(std::string_view pattern, std::string_view address);

private:
    std::vector<Rule> _rules;
};

}  // namespace packages
