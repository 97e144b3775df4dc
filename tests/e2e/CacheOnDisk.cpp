#include "tests/e2e/CacheOnDisk.h"

#include "tests/support/DevServer.h"

#include <sstream>
#include <stdexcept>

namespace e2e_test {

namespace fs = std::filesystem;
using packages::PackageManifest;
using testing_support::EventsOf;
using testing_support::ReadFile;
using testing_support::Trimmed;

namespace {}  // namespace

std::shared_ptr<PackageManifest> ManifestIn(const fs::path& dir, const std::string& package) {
    std::string version = Trimmed(ReadFile(dir / PackageManifest::VersionFileName(package)));
    auto m = PackageManifest::Parse(ReadFile(dir / PackageManifest::ManifestFileName(package, version)), "", "");
    return m.IsOk() ? m.Value() : nullptr;
}

std::string AssetBytes(const fs::path& dir, const std::string& package, const std::string& address) {
    auto m = ManifestIn(dir, package);
    if (!m) throw std::runtime_error("no manifest of " + package + " in " + dir.string());
    auto [bundle, asset] = m->FindAsset(address);
    if (!asset) throw std::runtime_error("no " + address + " in " + dir.string());
    return ReadFile(dir / bundle->FileName)
        .substr(static_cast<size_t>(asset->Offset), static_cast<size_t>(asset->SizeBytes));
}

std::map<std::string, std::string> IndexLines(const fs::path& cacheDir) {
    std::map<std::string, std::string> out;
    const fs::path index = cacheDir / "CacheIndex.txt";
    if (!fs::exists(index)) return out;
    std::istringstream in(ReadFile(index));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string sha, size, mtime, name;
        ls >> sha >> size >> mtime >> name;
        out[name] = sha;
    }
    return out;
}

bool HasLog(const std::vector<nlohmann::ordered_json>& records, const std::string& text) {
    for (auto& r : EventsOf(records, "log"))
        if (r.value("text", "") == text) return true;
    return false;
}

bool HasLog(const std::vector<nlohmann::ordered_json>& records, const std::string& level, const std::string& part) {
    for (auto& r : EventsOf(records, "log"))
        if (r["level"] == level && r["text"].get<std::string>().find(part) != std::string::npos) return true;
    return false;
}

std::multiset<std::string> BundleRequests(const std::vector<nlohmann::ordered_json>& records) {
    std::multiset<std::string> out;
    for (auto& h : EventsOf(records, "http")) {
        std::string url = h.value("url", "");
        auto at = url.rfind("/res/");
        if (at != std::string::npos && url.size() > 7 && url.substr(url.size() - 7) == ".bundle")
            out.insert(url.substr(at + 5));
    }
    return out;
}

}  // namespace e2e_test
