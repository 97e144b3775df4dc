#pragma once
// One resource file that still has to be downloaded into the cache: where to get it and what it
// must be once it has arrived.

#include <cstdint>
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

}  // namespace packages
