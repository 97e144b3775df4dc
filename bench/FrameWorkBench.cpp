// Main-thread work of a download (run by bench/download-bench.sh, not a test): the package
// manager as the launcher drives it, in one process, against the benchmark's HTTPS resource
// server. It initialises the package in Host mode (a fresh cache), asks for the version, updates
// the manifest, then times on the main thread what a start of a download costs
// (CreateResourceDownloader with the launcher's tag, BeginDownload) and, for every frame of a
// 60 fps loop until the downloader is done, the package manager's Update (the queue of finished
// worker jobs, the downloader's hand-over, its progress report and its "http" transcript records,
// which go to /dev/null through the same kind of writer thread the launcher uses). What the
// launcher's windows do with the progress is not the downloader's work and is not counted.
//
//   frame_work_bench --data DIR --cache DIR --server URL --ca FILE --key HEX [--parallel N]
//
// Prints one line of "key=value" words: create_ms, begin_ms, files, frames, p50_ms, p99_ms,
// max_ms, over2ms (frames whose work took more than 2 ms), over33ms, status.

#include "platform/base/LineWriter.h"
#include "platform/engine/Transcript.h"
#include "platform/packages/ResourceService.h"
#include "platform/packages/ResourceSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FRAME = std::chrono::nanoseconds(16666667);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "frame_work_bench: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, cache, server, ca, key;
    int parallel = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--data") data = v;
        else if (a == "--cache") cache = v;
        else if (a == "--server") server = v;
        else if (a == "--ca") ca = v;
        else if (a == "--key") key = v;
        else if (a == "--parallel") parallel = std::atoi(v.c_str());
        else Die("unknown option " + a);
    }
    if (data.empty() || cache.empty() || server.empty() || ca.empty() || key.empty())
        Die("usage: frame_work_bench --data DIR --cache DIR --server URL --ca FILE --key HEX [--parallel N]");

    // The transcript as the launcher writes it: a JSON line per record, queued to a writer thread.
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    base::LineWriter out(devNull, true, 16384);
    auto writer = engine::Transcript::AddListener([&out](const nlohmann::ordered_json& rec) {
        (void)out.Write(rec.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n');
    });

    packages::ResourceSettings settings;
    settings.PlayMode = packages::ResourcePlayMode::Host;
    settings.MaxParallelDownloads = parallel;
    settings.PublisherKey = key;
    settings.CaFile = ca;
    settings.BuiltinPackagesDir = std::filesystem::path(data) / "StreamingAssets" / "package";
    settings.CacheRootDir = cache;
    packages::ResourceService svc(settings);
    svc.SetRemoteServices(server, server);

    int64_t frame = 0;
    auto deadline = Clock::now();
    std::vector<double> work;
    // One frame: the package manager's update, timed, then a sleep to the next frame's start.
    auto tick = [&](bool timed) {
        engine::Transcript::SetFrame(++frame);
        auto t0 = Clock::now();
        svc.Update(1.0f / 60, 1.0f / 60);
        if (timed) work.push_back(Ms(Clock::now() - t0));
        deadline += FRAME;
        std::this_thread::sleep_until(deadline);
    };
    auto await = [&](auto& op, const char* what) {
        while (!op->IsDone()) {
            tick(false);
            if (frame > 60 * 120) Die(std::string(what) + " did not end");
        }
        if (op->Status() != tasks::OperationStatus::Succeeded) Die(std::string(what) + " failed");
    };

    auto init = svc.InitPackage("");
    await(init, "the package initialisation");
    auto version = svc.RequestPackageVersionAsync(false, 60, "");
    await(version, "the version request");
    auto manifest = svc.UpdatePackageManifestAsync(version->PackageVersion(), 60, "");
    await(manifest, "the manifest update");

    auto t0 = Clock::now();
    auto downloader = svc.CreateResourceDownloader({"Base"}, "");
    const double createMs = Ms(Clock::now() - t0);
    t0 = Clock::now();
    downloader->BeginDownload();
    const double beginMs = Ms(Clock::now() - t0);
    deadline = Clock::now();
    while (!downloader->IsDone()) {
        tick(true);
        if (frame > 60 * 600) Die("the download did not end");
    }

    std::vector<double> sorted = work;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
        if (sorted.empty()) return 0.0;
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
    };
    const auto over = [&](double ms) {
        return std::count_if(sorted.begin(), sorted.end(), [&](double w) { return w > ms; });
    };
    std::printf(
        "create_ms=%.2f begin_ms=%.2f files=%d frames=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f over2ms=%ld over33ms=%ld "
        "status=%s\n",
        createMs, beginMs, downloader->TotalDownloadCount(), sorted.size(), pct(0.50), pct(0.99),
        sorted.empty() ? 0.0 : sorted.back(), static_cast<long>(over(2)), static_cast<long>(over(33)),
        downloader->Status() == tasks::OperationStatus::Succeeded ? "ok" : "failed");
    svc.Shutdown();
    return downloader->Status() == tasks::OperationStatus::Succeeded ? 0 : 1;
}
