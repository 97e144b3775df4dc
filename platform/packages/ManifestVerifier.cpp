#include "platform/packages/ManifestVerifier.h"

#include "platform/base/Sha256.h"
#include "platform/packages/PublisherSignature.h"

#include <future>
#include <system_error>

namespace packages {

namespace {
// Below this a second thread costs more than it saves.
constexpr size_t PARALLEL_CHECK_BYTES = 1 << 20;
}  // namespace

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
    auto refused = [&](const std::string& why) {
        return base::Status::Error(base::StatusCode::InvalidArgument, "manifest " + name + ": " + why);
    };
    // The signature and the hash each read the whole text (tens of megabytes for a large
    // manifest): they run on threads of their own meanwhile the text is parsed. The outcome and
    // its order (hash first, then signature, then the parse) are those of checking in turn; a
    // manifest parsed from a text whose hash or signature fails is dropped unused.
    auto verify = [&] { return PublisherSignature::Verify(json, *signatureText, publisherKey); };
    auto hash = [&] { return base::Sha256::OfBytes(json); };
    std::future<base::Status> signature;
    std::future<std::string> digest;
    if (json.size() >= PARALLEL_CHECK_BYTES) {
        try {
            if (signatureText) signature = std::async(std::launch::async, verify);
            digest = std::async(std::launch::async, hash);
        } catch (const std::system_error&) {
            // No thread to spare: checked in turn below.
        }
    }
    auto hashChecked = [&](const std::string& actual) {
        return expected == actual ? base::Status::Ok()
                                  : refused("sha256 mismatch (expected " + expected + ", got " + actual + ")");
    };
    auto signatureChecked = [&](const base::Status& s) {
        return s.IsOk() ? s : refused("signature refused: " + s.Text());
    };
    if (!digest.valid()) {
        if (auto s = hashChecked(hash()); !s.IsOk()) return s;
        if (signatureText && !signature.valid()) {
            if (auto s = signatureChecked(verify()); !s.IsOk()) return s;
        }
    }
    auto m = PackageManifest::Parse(json, package, version);
    if (digest.valid()) {
        if (auto s = hashChecked(digest.get()); !s.IsOk()) return s;
    }
    if (signature.valid()) {
        if (auto s = signatureChecked(signature.get()); !s.IsOk()) return s;
    }
    if (!m.IsOk()) return refused(m.GetStatus().Text());
    return m;
}

}  // namespace packages
