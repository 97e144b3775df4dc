#pragma once
// Downloads the files the player agreed to fetch, with a progress text of three lines (files and
// percentage, megabytes, mean speed and remaining time) and the progress bar; a file that fails
// for good opens a box naming it, whose OK asks again through a fresh downloader.

#include "GameScripts/Procedure/ProcedureBase.h"
#include "platform/packages/PatchDownloader.h"
#include "platform/tasks/Task.h"

#include <cstdint>
#include <string>

namespace Procedure {

class ProcedureDownloadFile : public ProcedureBase {
public:
    // Frames shorter than this count as this long in a speed sample.
    static constexpr float MIN_SAMPLE_SECONDS = 0.01f;

    bool UseNativeDialog() const override { return false; }
    void OnEnter(framework::ProcedureFsm& procedureOwner) override;

    // "mm:ss" of the minutes and seconds parts of the time the rest takes at `speed` bytes per
    // second ("00:00" when the speed is not positive). Public for its tests.
    static std::string GetRemainingTime(int64_t totalBytes, int64_t currentBytes, float speed);

private:
    tasks::FireAndForget BeginDownload();
    void OnDownloadProgressCallback(const packages::DownloadUpdateData& downloadUpdateData);
    void OnDownloadErrorCallback(const packages::DownloadErrorData& downloadErrorData);
    // Takes one speed sample and returns the mean of every sample so far, in bytes per second.
    float CurrentSpeed();

    framework::ProcedureFsm* _procedureOwner = nullptr;
    float _lastUpdateDownloadedSize = 0;
    float _totalSpeed = 0;
    int32_t _speedSampleCount = 0;
    // The downloader this entry began; its counters are the ones the reports describe.
    std::shared_ptr<packages::PatchDownloader> _downloader;
};

}  // namespace Procedure
