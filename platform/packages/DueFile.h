#pragma once
// The resource files that still have to be downloaded into the cache: where to get each and what
// it must be once it has arrived. A DueFile spells one out; a DueList names the due bundles of a
// manifest by their place in it, so that a long list costs a few bytes per file and the
// addresses are made only when a transfer starts.

#include "platform/packages/PackageManifest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace packages {

struct DueFile {
    std::string FileName;     // safe flat name in the cache's bundles/ folder
    std::string UrlPrimary;   // on the primary resource server address
    std::string UrlFallback;  // on the fallback address (equal to UrlPrimary when there is none)
    int64_t SizeBytes = 0;
    std::string Sha256;
    std::vector<std::string> Tags;
};

struct DueList {
    std::shared_ptr<const PackageManifest> Manifest;  // kept alive while its files are fetched
    std::vector<uint32_t> Bundles;                    // places in Manifest->Bundles
    // Resource server addresses the files' URLs are made from (ResourceServerClient::UrlOf); an
    // empty fallback means the primary.
    std::string PrimaryBase;
    std::string FallbackBase;

    // The URL of the file at `place` (an index into Bundles) on the primary or the fallback.
    std::string Url(size_t place, bool primary) const;
};

}  // namespace packages
