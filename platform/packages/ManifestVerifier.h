#pragma once
// Checks a package manifest before it is used: its SHA-256 against the ".hash" text, its Ed25519
// signature against the publisher key (when one is asked for), then parses it. Pure; runs on
// worker threads.

#include "platform/base/Result.h"
#include "platform/packages/PackageManifest.h"

#include <memory>
#include <string>

namespace packages {

class ManifestVerifier {
public:
    // The manifest `json` of `package` `version`, or InvalidArgument "manifest <file>: <why>".
    // Without `signatureText` (the built-in package, which ships inside the app) only the hash
    // is checked.
    static base::Result<std::shared_ptr<PackageManifest>> Check(const std::string& package, const std::string& version,
                                                                const std::string& hashText, const std::string& json,
                                                                const std::string* signatureText,
                                                                const std::string& publisherKey);
    // A text without the white space around it (version and hash files end with a line break).
    static std::string Trim(std::string s);
};

}  // namespace packages
