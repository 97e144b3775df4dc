#pragma once
// Finds the resource files of the tag "Base" (and the untagged ones) that are still due, and
// either goes straight on to the end of the download step when none are, or asks the player to
// confirm the download of their count and size. Every entry makes a fresh downloader, so after
// a failed file the player is asked again for what is still due.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/packages/PatchDownloader.h"
#include "platform/tasks/Task.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Procedure {

class ProcedureCreateDownloader : public ProcedureBase {
public:
    static constexpr const char* DOWNLOAD_TAG = "Base";
    static constexpr double CREATE_DELAY_SECONDS = 0.5;

    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;

    // The size text of the confirmation box: megabytes with one decimal, never below 0.1.
    static std::string FormatSizeMb(int64_t totalBytes);

    int32_t TotalDownloadCount() const { return _totalDownloadCount; }
    const std::string& TotalSizeMb() const { return _totalSizeMb; }

private:
    tasks::FireAndForget CreateDownloader();
    void StartDownFile();

    framework::ProcedureFsm* _procedureOwner = nullptr;
    std::shared_ptr<packages::PatchDownloader> _downloader;
    int32_t _totalDownloadCount = 0;
    std::string _totalSizeMb;
};

}  // namespace Procedure
