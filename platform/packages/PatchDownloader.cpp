#include "platform/packages/PatchDownloader.h"

namespace packages {

PatchDownloader::PatchDownloader(std::vector<DueFile> files, std::shared_ptr<PackageCache> cache,
                                 PatchDownloaderSettings settings)
    : _files(std::move(files)), _cache(std::move(cache)), _settings(std::move(settings)) {
    for (auto& f : _files) _totalBytes += f.SizeBytes;
}

void PatchDownloader::Update() {}

}  // namespace packages
