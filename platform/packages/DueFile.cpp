/*
 * Resolves a place through two lookups, Bundles and then Manifest->Bundles, so both indices must
 * be in range.
 */
#include "platform/packages/DueFile.h"

#include "platform/packages/ResourceServerClient.h"

namespace packages {

std::string DueList::Url(size_t place, bool primary) const {
    return ResourceServerClient::UrlOf(primary || FallbackBase.empty() ? PrimaryBase : FallbackBase,
                                       Manifest->Bundles[Bundles[place]].FileName);
}

}  // namespace packages
