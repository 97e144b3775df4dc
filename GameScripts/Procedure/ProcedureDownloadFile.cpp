/*
 * Takes the resource module's current downloader, attaches two callbacks, begins it and awaits its
 * end. Progress reports feed the mean speed, the three text lines and the bar; an error report
 * opens a box that leads back to ProcedureCreateDownloader or quits. Only a successful end moves
 * on to ProcedureDownloadOver. The speed counters are shared by successive reports, so they are
 * cleared on entry before the downloader begins.
 */
#include "GameScripts/Procedure/ProcedureDownloadFile.h"

#include "GameScripts/Procedure/ProcedureCreateDownloader.h"
#include "GameScripts/Procedure/ProcedureDownloadOver.h"
#include "Launcher/Scripts/LauncherMgr.h"
#include "Launcher/Scripts/UIDefine.h"
#include "platform/engine/AppEnvironment.h"
#include "platform/engine/Time.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/CompositeFormat.h"
#include "platform/framework/Culture.h"
#include "platform/framework/Localizer.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/packages/ByteSizeFormatter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace Procedure {

using framework::AppLog;

namespace {

std::shared_ptr<framework::Localizer> Loc() { return framework::ModuleRegistry::Get<framework::Localizer>(); }

// Truncation toward zero into 32 bits; values beyond the range stop at its ends, NaN gives 0.
int32_t TruncateToInt32(float value) {
    // NaN fails both range comparisons below and would reach the cast, so it is sorted out first.
    // Casting NaN or an out-of-range float to an integer is undefined behaviour.
    if (std::isnan(value)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this comparison catches the first value
    // that no longer fits.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Unlike the size in the confirmation box, there is no lower limit here: 20000 bytes read as 0.0.
std::string MegabytesText(int64_t bytes) {
    const float mb = static_cast<float>(bytes) / 1048576.0f;
    return framework::FormatValue(framework::FormatArg(mb), "f1", framework::Culture::Current()).value_or("");
}

}  // namespace

void ProcedureDownloadFile::OnEnter(framework::ProcedureFsm& procedureOwner) {
    _procedureOwner = &procedureOwner;
    // Each entry brings a fresh downloader that counts from zero; samples of the previous one
    // would make the first speed negative.
    _lastUpdateDownloadedSize = 0;
    _totalSpeed = 0;
    _speedSampleCount = 0;
    AppLog::Info("开始下载更新文件！");
    LauncherMgr::Show(UIDefine::UILoadUpdate, Loc()->LookupText("base_toast_61"));
    BeginDownload();
}

tasks::FireAndForget ProcedureDownloadFile::BeginDownload() {
    auto downloader = _resourceModule->CurrentDownloader();
    if (!downloader) throw std::runtime_error("ProcedureDownloadFile: the resource module has no current downloader");
    _downloader = downloader;
    // Both callbacks are attached before the downloader begins, so that no early report is lost.
    downloader->SetDownloadErrorCallback([this](const packages::DownloadErrorData& d) { OnDownloadErrorCallback(d); });
    downloader->SetDownloadUpdateCallback(
        [this](const packages::DownloadUpdateData& d) { OnDownloadProgressCallback(d); });
    downloader->BeginDownload();
    auto done = co_await downloader;
    // Any other end does nothing here; the state then stays until the player answers the error
    // box.
    if (done->Status() == tasks::OperationStatus::Succeeded) ChangeState<ProcedureDownloadOver>(*_procedureOwner);
}

float ProcedureDownloadFile::CurrentSpeed() {
    float dt = engine::Time::DeltaTime();
    // The minimum also keeps a zero frame time from dividing by zero. For example, 50000 new bytes
    // in a frame of 0.002 s count as 5000000 bytes per second, not 25000000.
    if (dt < MIN_SAMPLE_SECONDS) dt = MIN_SAMPLE_SECONDS;
    const float current = _downloader ? static_cast<float>(_downloader->DownloadedBytes()) : 0.0f;
    const float sample = (current - _lastUpdateDownloadedSize) / dt;
    _lastUpdateDownloadedSize = current;
    _totalSpeed += sample;
    _speedSampleCount += 1;
    // A plain mean in which each sample weighs the same: samples of 6000000 and 2000000 give
    // 4000000.
    return _totalSpeed / static_cast<float>(_speedSampleCount);
}

std::string ProcedureDownloadFile::GetRemainingTime(int64_t totalBytes, int64_t currentBytes, float speed) {
    int32_t seconds = 0;
    if (speed > 0) {
        // Counts far apart (a corrupt report) must not overflow the subtraction.
        int64_t left = 0;
        const float leftBytes =
            __builtin_sub_overflow(totalBytes, currentBytes, &left)
                ? static_cast<float>(static_cast<double>(totalBytes) - static_cast<double>(currentBytes))
                : static_cast<float>(left);
        // With 10485760 bytes in total, 5242880 done and a speed of 1048576, the result is 5
        // seconds, shown as 00:05.
        seconds = TruncateToInt32(leftBytes / speed);
    }
    // More bytes done than the total gives a negative time, which is shown as 00:00.
    if (seconds < 0) seconds = 0;
    char text[16];
    // Whole hours are dropped: 3725 seconds are 62 minutes and 5 seconds, shown as 02:05. Both
    // parts stay within 0 to 59, so the text fits the buffer.
    std::snprintf(text, sizeof text, "%02d:%02d", (seconds / 60) % 60, seconds % 60);
    return text;
}

void ProcedureDownloadFile::OnDownloadProgressCallback(const packages::DownloadUpdateData& downloadUpdateData) {
    const auto& downloader = _downloader;
    const std::string doneSize = MegabytesText(downloadUpdateData.CurrentDownloadBytes);
    const std::string dueSize = MegabytesText(downloadUpdateData.TotalDownloadBytes);
    const float progress = downloader ? downloader->Progress() : downloadUpdateData.Progress;
    // Each call adds a sample and moves the byte mark, so it is made once per report and the
    // result is reused for both the speed text and the remaining time.
    const float speed = CurrentSpeed();
    const std::string speedText = packages::ByteSizeFormatter::Format(TruncateToInt32(speed));
    auto loc = Loc();
    const std::string line1 = loc->LookupTextWithArgs("base_toast_63", downloadUpdateData.CurrentDownloadCount,
                                                      downloadUpdateData.TotalDownloadCount, progress * 100.0f);
    const std::string line2 = loc->LookupTextWithArgs("base_toast_64", doneSize, dueSize);
    const std::string remaining =
        GetRemainingTime(downloadUpdateData.TotalDownloadBytes, downloadUpdateData.CurrentDownloadBytes, speed);
    const std::string line3 = loc->LookupTextWithArgs("base_toast_65", speedText, remaining);
    LauncherMgr::UpdateUIProgress(progress);
    LauncherMgr::Show(UIDefine::UILoadUpdate, line1 + "\n" + line2 + "\n" + line3);
    AppLog::Info(line1 + " " + line2 + " " + line3);
}

void ProcedureDownloadFile::OnDownloadErrorCallback(const packages::DownloadErrorData& downloadErrorData) {
    // The file name goes into the text now, so the button actions, which run later, need no
    // reference to the report.
    const std::string desc = Loc()->LookupTextWithArgs("base_toast_62", downloadErrorData.FileName);
    framework::ProcedureFsm* owner = _procedureOwner;
    LauncherMgr::ShowMessageBox(
        desc, MessageShowType::TwoButton, LoadStyle::StyleEnum::Style_Default,
        [this, owner] { ChangeState<ProcedureCreateDownloader>(*owner); }, [] { engine::AppEnvironment::Quit(); },
        nullptr);
}

}  // namespace Procedure

using Procedure::ProcedureDownloadFile;
FRAMEWORK_REGISTER_PROCEDURE(ProcedureDownloadFile, "Procedure.ProcedureDownloadFile")
