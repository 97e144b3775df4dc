// Download benchmark driver (run by bench/download-bench.sh, not a test).
//
//   download_bench generate DIR COUNT MIN_BYTES MAX_BYTES PREFIX > LIST
//       writes COUNT files of random sizes into DIR and prints "name size sha256" lines
//   download_bench download LIST BASE_URL CACHE_DIR PARALLEL
//       downloads the listed files from BASE_URL/<name> into a package cache through the real
//       PatchDownloader, with a 60 fps main loop calling Update() meanwhile
//   download_bench measure -- PROGRAM ARGS...
//       runs a program and reports its wall time and peak resident set size
//
// Results are printed as "key=value" words on one line.

#include "platform/base/Sha256.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PatchDownloader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Generate(int argc, char** argv) {
    if (argc < 7) return 2;
    std::filesystem::path dir = argv[2];
    const long count = std::atol(argv[3]);
    const long minBytes = std::atol(argv[4]), maxBytes = std::atol(argv[5]);
    const std::string prefix = argv[6];
    std::filesystem::create_directories(dir);
    std::mt19937_64 gen(12345);
    std::uniform_int_distribution<long> size(minBytes, maxBytes);
    std::vector<char> buf;
    for (long i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i) + ".bin";
        buf.resize(static_cast<size_t>(size(gen)));
        for (size_t k = 0; k + 8 <= buf.size(); k += 8) {
            uint64_t v = gen();
            std::memcpy(buf.data() + k, &v, 8);
        }
        std::ofstream(dir / name, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::cout << name << ' ' << buf.size() << ' ' << base::Sha256::OfBytes(buf.data(), buf.size()) << '\n';
    }
    return 0;
}

int Download(int argc, char** argv) {
    if (argc < 6) return 2;
    std::ifstream list(argv[2]);
    const std::string base = argv[3];
    std::vector<packages::DueFile> files;
    std::string name, sha;
    int64_t size = 0;
    while (list >> name >> size >> sha) {
        packages::DueFile f;
        f.FileName = name;
        f.UrlPrimary = f.UrlFallback = base + "/" + name;
        f.SizeBytes = size;
        f.Sha256 = sha;
        files.push_back(std::move(f));
    }
    auto cache = std::make_shared<packages::PackageCache>(argv[4]);
    if (auto s = cache->Open(); !s.IsOk()) {
        std::cerr << s.Text() << '\n';
        return 1;
    }
    packages::PatchDownloaderSettings settings;
    settings.PackageName = "DefaultPackage";
    settings.MaxParallelDownloads = std::atoi(argv[5]);
    settings.RetryCount = 0;
    auto downloader = std::make_shared<packages::PatchDownloader>(files, cache, settings);
    int64_t reports = 0;
    downloader->SetDownloadUpdateCallback([&](const packages::DownloadUpdateData&) { ++reports; });
    std::string error;
    downloader->SetDownloadErrorCallback([&](const packages::DownloadErrorData& d) { error = d.FileName + ": " + d.ErrorInfo; });

    // A 60 fps main loop: one Update per frame, sleeping until the next frame's deadline.
    const auto frame = std::chrono::microseconds(16667);
    const auto start = Clock::now();
    auto deadline = start;
    int64_t frames = 0, lateFrames = 0;
    downloader->BeginDownload();
    while (!downloader->IsDone()) {
        downloader->Update();
        ++frames;
        deadline += frame;
        auto now = Clock::now();
        if (now > deadline + frame) ++lateFrames;
        if (now < deadline) std::this_thread::sleep_until(deadline);
        else deadline = now;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::cout << "wall_seconds=" << wall << " peak_rss_kib=" << ru.ru_maxrss << " frames=" << frames
              << " late_frames=" << lateFrames << " reports=" << reports << " files=" << files.size()
              << " ok=" << (downloader->Status() == tasks::OperationStatus::Succeeded ? 1 : 0) << '\n';
    if (!error.empty()) std::cerr << "failed: " << error << '\n';
    return downloader->Status() == tasks::OperationStatus::Succeeded ? 0 : 1;
}

int Measure(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") return 2;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "wall_seconds=" << wall << " peak_rss_kib=" << ru.ru_maxrss
              << " exit=" << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int rc = 2;
    if (mode == "generate") rc = Generate(argc, argv);
    else if (mode == "download") rc = Download(argc, argv);
    else if (mode == "measure") rc = Measure(argc, argv);
    if (rc == 2) std::cerr << "usage: see the comment at the top of bench/DownloadBench.cpp\n";
    return rc;
}
