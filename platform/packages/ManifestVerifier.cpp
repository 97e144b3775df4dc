#include "platform/packages/ManifestVerifier.h"

#include "platform/base/Sha256.h"
#include "platform/packages/PublisherSignature.h"

namespace packages {

std::string ManifestVerifier::Trim(std::string s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!s.empty() && isSpace(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return s.substr(i);
}

base::Result<std::shared_ptr<PackageManifest>> ManifestVerifier::Check(
    const std::string& package, const std::string& version, const std::string& hashText, const std::string& json,
    const std::string* signatureText, const std::string& publisherKey) {
    std::string name = PackageManifest::ManifestFileName(package, version);
    std::string expected = Trim(hashText);
    std::string actual = base::Sha256::OfBytes(json);
    auto refused = [&](const std::string& why) {
        return base::Status::Error(base::StatusCode::InvalidArgument, "manifest " + name + ": " + why);
    };
    if (expected != actual) return refused("sha256 mismatch (expected " + expected + ", got " + actual + ")");
    if (signatureText) {
        if (auto s = PublisherSignature::Verify(json, *signatureText, publisherKey); !s.IsOk())
            return refused("signature refused: " + s.Text());
    }
    auto m = PackageManifest::Parse(json, package, version);
    if (!m.IsOk()) return refused(m.GetStatus().Text());
    return m;
}

}  // namespace packages
