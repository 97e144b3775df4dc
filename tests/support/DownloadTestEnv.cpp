/*
 * Provides the file server, the due files and the signed packages that download tests work with.
 * Contents and planned faults are kept per path under one mutex, because tests change them while
 * the server's handlers read them. Each request takes at most one fault from the front of its
 * path's queue and is answered normally once the queue is empty. Packages are built by running the
 * real packing tool on a source folder assembled here.
 */
#include "tests/support/DownloadTestEnv.h"

#include "platform/base/Sha256.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TestCa.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

namespace download_test {

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::NotFound: return "404";
        case Fault::Corrupt: return "wrong bytes";
        case Fault::Cut: return "cut connection";
        case Fault::Short: return "short body";
        case Fault::Long: return "long body";
        case Fault::Stall: return "stall";
        case Fault::Trickle: return "trickle";
        case Fault::Unannounced: return "long body without a length";
    }
    return "?";
}

FileServer::FileServer() { _server.Start(); }
// The routes capture `this`, and _server is declared before the mutex and the maps, so it would be
// destroyed after them. Stopping it here keeps a late request from reaching members that are gone.
FileServer::~FileServer() { _server.Stop(); }

std::string FileServer::CaFile() const { return testing_support::TestCa::Shared().CaFile(); }

// The route captures the path and not the content, so serving the same path again replaces what
// later requests get. _mutex is released before the server is called.
void FileServer::Serve(const std::string& path, std::string content) {
    {
        std::lock_guard lock(_mutex);
        _files[path] = std::move(content);
    }
    _server.Route(path, [this, path](const testing_support::TestHttpsServer::Request&) { return Answer(path); });
}

void FileServer::ServeFolder(const fs::path& dir, const std::string& prefix) {
    for (auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Serve(prefix + e.path().filename().string(), ss.str());
    }
}

void FileServer::AddFault(const std::string& path, Fault fault, int attempts, double delaySeconds) {
    // A negative delay means "not given": a stall then takes 5 s and the other faults 0.
    // AddFault(p, Fault::Stall, 2) makes two requests wait 5 s each, and the third is answered at
    // once.
    const double stallSeconds = delaySeconds >= 0 ? delaySeconds : (fault == Fault::Stall ? 5 : 0);
    std::lock_guard lock(_mutex);
    for (int i = 0; i < attempts; ++i) _faults[path].push_back(Planned{fault, stallSeconds});
}

testing_support::TestHttpsServer::Response FileServer::Answer(const std::string& path) {
    testing_support::TestHttpsServer::Response r;
    r.ContentType = "application/octet-stream";
    std::lock_guard lock(_mutex);
    // A copy, so the faults below change this one answer and leave the stored content intact for
    // the retry.
    r.Body = _files[path];
    auto& plan = _faults[path];
    if (plan.empty()) return r;
    Planned p = plan.front();
    // The fault is used up even if the client gives up before the answer arrives.
    plan.pop_front();
    r.DelaySeconds = p.stallSeconds;
    switch (p.fault) {
        case Fault::NotFound:
            r.Status = 404;
            r.Body = "not found";
            r.ContentType = "text/plain";
            break;
        case Fault::Corrupt:
            // Flips the same bits in each byte, so the length stays right and only the content is
            // wrong: 'a' (0x61) becomes 0x3b.
            for (auto& c : r.Body) c = static_cast<char>(c ^ 0x5a);
            break;
        case Fault::Cut: r.CloseMidAnswer = true; break;
        // Half the size, rounded down: 101 bytes become 50. An empty body stays empty.
        case Fault::Short: r.Body.resize(r.Body.size() / 2); break;
        case Fault::Long: r.Body += "trailing bytes"; break;
        // The delay set above is the whole fault; the body itself is right.
        case Fault::Stall: break;
        case Fault::Trickle: r.TrickleBytesPerSecond = 3; break;
        case Fault::Unannounced: r.HugeBodyBytes = UNANNOUNCED_BODY_BYTES; break;
    }
    return r;
}

std::vector<std::string> FileServer::RequestedPaths() const {
    std::vector<std::string> out;
    for (auto& r : _server.Requests()) out.push_back(r.Path);
    return out;
}

size_t FileServer::RequestsOf(const std::string& path) const {
    size_t n = 0;
    for (auto& p : RequestedPaths()) n += p == path;
    return n;
}

std::string RandomBytes(size_t size, const std::string& seed) {
    // The generator and its seeding are fixed by the C++ standard, so the same seed text gives the
    // same bytes in each run.
    std::seed_seq seq(seed.begin(), seed.end());
    std::mt19937 gen(seq);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

// Sizes {10, 20} give f0.bundle and f1.bundle. Both addresses serve the same bytes, so one size
// and hash fit either, and a fault planned on the /res/ path leaves the /alt/ copy usable. A
// second call with the same prefix replaces the files of the first, so use another prefix to keep
// both.
std::vector<packages::DueFile> ServeDueFiles(FileServer& server, const std::vector<size_t>& sizes,
                                             const std::string& prefix) {
    std::vector<packages::DueFile> files;
    for (size_t i = 0; i < sizes.size(); ++i) {
        packages::DueFile f;
        f.FileName = prefix + std::to_string(i) + ".bundle";
        std::string content = RandomBytes(sizes[i], f.FileName);
        server.Serve("/res/" + f.FileName, content);
        server.Serve("/alt/" + f.FileName, content);
        f.UrlPrimary = server.Base() + "/res/" + f.FileName;
        f.UrlFallback = server.Base() + "/alt/" + f.FileName;
        f.SizeBytes = static_cast<int64_t>(content.size());
        f.Sha256 = base::Sha256::OfBytes(content);
        files.push_back(std::move(f));
    }
    return files;
}

std::string MakeServerPackage(const fs::path& out, const std::string& version,
                              const std::map<std::string, std::string>& extras, bool withBuiltinAssets) {
    using testing_support::ReadFile;
    using testing_support::WriteFile;
    // The working files lie beside `out`: for /t/v2 they are /t/v2-src and /t/v2-rules.json. The
    // source folder is emptied first, so that assets of an earlier call do not end up in this
    // package.
    const fs::path src = out.parent_path() / (out.filename().string() + "-src");
    fs::remove_all(src);
    fs::create_directories(src);
    if (withBuiltinAssets) {
        // Every built-in bundle holds its assets at their offsets: write them back as sources.
        const fs::path builtin = fs::path(LAUNCHER_DATA_DIR) / "StreamingAssets/package/DefaultPackage";
        auto manifest = nlohmann::json::parse(ReadFile(builtin / "PackageManifest_DefaultPackage_1.0.0.json"));
        for (auto& b : manifest["bundles"]) {
            std::string bytes = ReadFile(builtin / b["name"].get<std::string>());
            // An asset with offset 100 and size 20 is bytes 100 to 119 of its bundle.
            for (auto& a : b["assets"])
                WriteFile(src / a["address"].get<std::string>(),
                          bytes.substr(a["offset"].get<size_t>(), a["size"].get<size_t>()));
        }
    }
    // Written after the built-in assets, so an extra with the same address replaces the built-in
    // one.
    for (auto& [address, content] : extras) WriteFile(src / address, content);
    auto rules = nlohmann::json::parse(ReadFile(std::string(LAUNCHER_SOURCE_DIR) + "/content/pack-rules.json"));
    // Added to the parsed copy only; the rules file in the source tree stays as it is.
    rules["rules"].push_back({{"pattern", "Other/**"}, {"tags", {"Other"}}});
    const fs::path rulesFile = out.parent_path() / (out.filename().string() + "-rules.json");
    WriteFile(rulesFile, rules.dump());
    auto r = testing_support::RunProcess(testing_support::PackBinary(),
                                         {"build", "--package", "DefaultPackage", "--version", version, "--assets",
                                          src.string(), "--rules", rulesFile.string(), "--key",
                                          std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.key", "--out",
                                          out.string()});
    return r.exitStatus == 0 ? "" : r.out + r.err;
}

std::string DevPublisherKey() {
    // The key file may end in a line feed, which must not become part of the key.
    return testing_support::Trimmed(
        testing_support::ReadFile(std::string(LAUNCHER_BINARY_DIR) + "/dev-keys/publisher.pub"));
}

}  // namespace download_test
