// Helper of bench/download-bench.sh (not a test): the small jobs of the download benchmark that a
// shell does badly. Results are "key=value" words on one line unless said otherwise.
//
//   download_bench generate DIR COUNT MIN_BYTES MAX_BYTES PREFIX
//       writes COUNT files of random content and sizes (fixed seed) into DIR
//   download_bench due-list MANIFEST ADDRESS_PREFIX
//       prints "bundle size" for every bundle of a package manifest whose asset address starts
//       with ADDRESS_PREFIX (the files the benchmark makes due)
//   download_bench check LIST DIR
//       checks that DIR holds every file of LIST ("name size" lines) with its size; exit 1 if not
//   download_bench measure [--syncfs DIR] [--log FILE] -- PROGRAM ARGS... [::: PROGRAM ARGS...]...
//       starts the programs side by side (their output appended to FILE), waits for all of them
//       (and then syncs the file system holding DIR), and reports the wall time, the CPU time
//       of all of them, the largest peak RSS and every exit status
//   download_bench stamp OUT
//       copies stdin to OUT line by line, each line prefixed with the monotonic time in ns
//   download_bench frames STAMPED
//       frame intervals of a stamped launcher transcript while the downloader ran
//   download_bench free-port
//       prints a free TCP port on 127.0.0.1

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Generate(int argc, char** argv) {
    if (argc < 7) return 2;
    fs::path dir = argv[2];
    const long count = std::atol(argv[3]);
    const long minBytes = std::atol(argv[4]), maxBytes = std::atol(argv[5]);
    const std::string prefix = argv[6];
    fs::create_directories(dir);
    std::mt19937_64 gen(12345);
    std::uniform_int_distribution<long> size(minBytes, maxBytes);
    std::vector<char> buf;
    for (long i = 0; i < count; ++i) {
        buf.resize(static_cast<size_t>(size(gen)));
        for (size_t k = 0; k + 8 <= buf.size(); k += 8) {
            uint64_t v = gen();
            std::memcpy(buf.data() + k, &v, 8);
        }
        std::ofstream out(dir / (prefix + std::to_string(i) + ".bin"), std::ios::binary);
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (!out) {
            std::cerr << "cannot write into " << dir << '\n';
            return 1;
        }
    }
    return 0;
}

int DueList(int argc, char** argv) {
    if (argc < 4) return 2;
    std::ifstream in(argv[2], std::ios::binary);
    const auto manifest = nlohmann::json::parse(in);
    const std::string prefix = argv[3];
    for (auto& b : manifest.at("bundles")) {
        auto& assets = b.at("assets");
        if (assets.empty() || assets[0].at("address").get<std::string>().rfind(prefix, 0) != 0) continue;
        std::cout << b.at("name").get<std::string>() << ' ' << b.at("size").get<int64_t>() << '\n';
    }
    return 0;
}

int Check(int argc, char** argv) {
    if (argc < 4) return 2;
    std::ifstream list(argv[2]);
    const std::string dir = argv[3];
    std::string name;
    long long size = 0, files = 0, missing = 0, wrongSize = 0;
    std::string firstBad;
    while (list >> name >> size) {
        ++files;
        struct stat st {};
        bool bad = false;
        if (::stat((dir + "/" + name).c_str(), &st) != 0) ++missing, bad = true;
        else if (st.st_size != size) ++wrongSize, bad = true;
        if (bad && firstBad.empty()) firstBad = name;
    }
    std::cout << "files=" << files << " missing=" << missing << " wrong_size=" << wrongSize;
    if (!firstBad.empty()) std::cout << " first_bad=" << firstBad;
    std::cout << '\n';
    return missing == 0 && wrongSize == 0 ? 0 : 1;
}

int Measure(int argc, char** argv) {
    int at = 2;
    std::string syncDir, log;
    for (; at + 1 < argc && std::string(argv[at]).rfind("--", 0) == 0 && std::string(argv[at]) != "--"; at += 2) {
        if (std::string(argv[at]) == "--syncfs") syncDir = argv[at + 1];
        else if (std::string(argv[at]) == "--log") log = argv[at + 1];
        else return 2;
    }
    if (at >= argc || std::string(argv[at]) != "--") return 2;
    ++at;
    std::vector<std::vector<char*>> commands(1);
    for (; at < argc; ++at) {
        if (std::string(argv[at]) == ":::") commands.emplace_back();
        else commands.back().push_back(argv[at]);
    }
    for (auto& c : commands) {
        if (c.empty()) return 2;
        c.push_back(nullptr);
    }
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (auto& c : commands) {
        pid_t pid = fork();
        if (pid == 0) {
            if (!log.empty()) {
                int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) _exit(126);
            }
            execvp(c[0], c.data());
            _exit(127);
        }
        pids.push_back(pid);
    }
    long peak = 0;
    double cpu = 0;
    bool ok = true;
    std::string statuses;
    for (pid_t pid : pids) {
        int status = 0;
        struct rusage ru {};
        while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
        }
        peak = std::max(peak, ru.ru_maxrss);
        cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ok = ok && code == 0;
        statuses += (statuses.empty() ? "" : ",") + std::to_string(code);
    }
    const auto transferred = Clock::now();
    if (!syncDir.empty()) {
        int fd = ::open(syncDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) ok = false;
        if (fd >= 0) ::close(fd);
    }
    const auto end = Clock::now();
    std::printf("wall_seconds=%.4f sync_seconds=%.4f cpu_seconds=%.3f peak_rss_kib=%ld exit=%s ok=%d\n",
                std::chrono::duration<double>(end - start).count(),
                std::chrono::duration<double>(end - transferred).count(), cpu, peak, statuses.c_str(), ok ? 1 : 0);
    return 0;
}

int Stamp(int argc, char** argv) {
    if (argc < 3) return 2;
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        std::fprintf(out, "%lld %s\n", static_cast<long long>(ns), line.c_str());
    }
    std::fclose(out);
    return 0;
}

// The transcript has frame numbers but no times; a reader that stamps each line as it arrives
// (the launcher flushes every record) sees when frames happened. Between two records of frames f
// and f+1 lies exactly one frame start to the next, so those intervals are frame times. The
// window is the download: from the press that confirmed it to the procedure after it.
int Frames(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ifstream in(argv[2]);
    std::string line;
    bool confirmed = false, inWindow = false;
    long long lastFrame = -1, firstFrame = -1, endFrame = -1;
    double lastSeconds = 0, firstSeconds = 0, endSeconds = 0;
    std::vector<double> intervals;
    double longestGapLowerBound = 0;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const double seconds = std::stod(line.substr(0, space)) / 1e9;
        nlohmann::json r = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
        if (!r.is_object() || !r.contains("frame")) continue;
        const long long frame = r["frame"].get<long long>();
        const std::string event = r.value("event", "");
        if (!inWindow) {
            if (event == "box") confirmed = true;
            if (confirmed && event == "press") {
                inWindow = true;
                lastFrame = firstFrame = frame;
                lastSeconds = firstSeconds = seconds;
            }
            continue;
        }
        if (frame != lastFrame) {
            const double gap = seconds - lastSeconds;
            const long long frames = frame - lastFrame;
            if (frames == 1) intervals.push_back(gap);
            // Over several frames: at least one of them took this long, the others a period each.
            longestGapLowerBound = std::max(longestGapLowerBound, gap - static_cast<double>(frames - 1) / 60.0);
            lastFrame = frame;
            lastSeconds = seconds;
        }
        if (event == "procedure" && r.value("name", "") == "ProcedureDownloadOver") {
            endFrame = frame;
            endSeconds = seconds;
            break;
        }
    }
    if (endFrame < 0 || intervals.empty()) {
        std::cout << "frames=0\n";
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    auto pct = [&](double p) {
        const size_t i = std::min(intervals.size() - 1, static_cast<size_t>(p * static_cast<double>(intervals.size())));
        return intervals[i] * 1000;
    };
    const long long over33 = std::count_if(intervals.begin(), intervals.end(), [](double s) { return s > 0.0334; });
    std::printf(
        "frames=%lld seconds=%.3f sampled=%zu p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f over33=%lld "
        "longest_lower_bound_ms=%.2f\n",
        endFrame - firstFrame, endSeconds - firstSeconds, intervals.size(), pct(0.50), pct(0.90), pct(0.99),
        intervals.back() * 1000, over33, std::max(longestGapLowerBound, intervals.back()) * 1000);
    return 0;
}

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;
    std::cout << ntohs(a.sin_port) << '\n';
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int rc = 2;
    try {
        if (mode == "generate") rc = Generate(argc, argv);
        else if (mode == "due-list") rc = DueList(argc, argv);
        else if (mode == "check") rc = Check(argc, argv);
        else if (mode == "measure") rc = Measure(argc, argv);
        else if (mode == "stamp") rc = Stamp(argc, argv);
        else if (mode == "frames") rc = Frames(argc, argv);
        else if (mode == "free-port") rc = FreePort();
    } catch (const std::exception& e) {
        std::cerr << "download_bench " << mode << ": " << e.what() << '\n';
        return 1;
    }
    if (rc == 2) std::cerr << "usage: see the comment at the top of bench/DownloadBench.cpp\n";
    return rc;
}
