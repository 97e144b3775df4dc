// Manifest benchmark (run by bench/download-bench.sh, not a test): a package manifest of
// MANIFEST_BUNDLES bundles (default 100,000, one asset each, as launcher-pack writes it) is
//   Parse   parsed and checked by PackageManifest::Parse,
//   Check   checked as a start checks a fetched manifest (ManifestVerifier): SHA-256 against its
//           hash text, the Ed25519 signature, then parsed,
//   DueSet  turned into the list of due files against an empty cache,
// against SimdjsonWalk: a plain simdjson On-Demand walk of the same text reading every member
// (no copies, no checks), the floor any parser of this format stands on.

#include "platform/base/Sha256.h"
#include "platform/packages/DueFile.h"
#include "platform/packages/ManifestVerifier.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PublisherSignature.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using packages::PackageManifest;
namespace od = simdjson::ondemand;

struct Fixture {
    std::string json, hashText, signature, publicKey;
    size_t bundles = 0;

    Fixture() {
        const char* env = std::getenv("MANIFEST_BUNDLES");
        bundles = env ? std::strtoul(env, nullptr, 10) : 100000;
        PackageManifest m;
        m.PackageName = "DefaultPackage";
        m.Version = "2.0.0";
        m.Bundles.reserve(bundles);
        for (size_t i = 0; i < bundles; ++i) {
            const std::string address = "Bench/f" + std::to_string(i) + ".bin";
            const std::string digest = base::Sha256::OfBytes(address);
            PackageManifest::Bundle b;
            b.FileName = "bench_f" + std::to_string(i) + ".bin_" + digest.substr(0, 8) + ".bundle";
            b.SizeBytes = 1024 + static_cast<int64_t>(i % 3072);
            b.Sha256 = base::Sha256::OfBytes(b.FileName);
            if (i % 10 == 0) b.Tags = {"Base"};
            b.Assets.push_back({address, "f" + std::to_string(i) + ".bin", 0, b.SizeBytes, b.Sha256});
            m.Bundles.push_back(std::move(b));
        }
        json = m.ToJson();
        hashText = base::Sha256::OfBytes(json) + "\n";
        auto keys = packages::PublisherSignature::Generate();
        if (!keys.IsOk()) throw std::runtime_error(keys.GetStatus().Text());
        publicKey = keys->PublicKeyHex;
        auto signed_ = packages::PublisherSignature::Sign(json, keys->SecretKeyHex);
        if (!signed_.IsOk()) throw std::runtime_error(signed_.GetStatus().Text());
        signature = signed_.Value();
    }
    std::shared_ptr<PackageManifest> Parse() const {
        auto m = PackageManifest::Parse(json, "DefaultPackage", "2.0.0");
        if (!m.IsOk()) throw std::runtime_error("manifest refused: " + m.GetStatus().Text());
        return std::move(m).Value();
    }
};

const Fixture& F() {
    static const Fixture f;
    return f;
}

void Parse(benchmark::State& state) {
    const auto& f = F();
    for (auto _ : state) benchmark::DoNotOptimize(f.Parse());
    state.counters["bundles"] = static_cast<double>(f.bundles);
    state.counters["bytes"] = static_cast<double>(f.json.size());
}

void Check(benchmark::State& state) {
    const auto& f = F();
    for (auto _ : state) {
        auto m =
            packages::ManifestVerifier::Check("DefaultPackage", "2.0.0", f.hashText, f.json, &f.signature, f.publicKey);
        if (!m.IsOk()) state.SkipWithError(m.GetStatus().Text().c_str());
        benchmark::DoNotOptimize(m);
    }
}

void DueSet(benchmark::State& state) {
    const auto& f = F();
    auto manifest = f.Parse();
    char dir[] = "/tmp/manifest-bench.XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        packages::PackageCache cache(dir);
        if (!cache.Open().IsOk()) state.SkipWithError("cache does not open");
        const std::vector<std::string> tags{"Base"};
        for (auto _ : state) {
            std::vector<packages::DueFile> due;
            for (auto& b : manifest->Bundles) {
                if (!b.Tags.empty() && !b.HasAnyTag(tags)) continue;
                if (cache.IsCached(b)) continue;
                packages::DueFile d;
                d.FileName = b.FileName;
                d.UrlPrimary = "https://127.0.0.1:8443/res/" + b.FileName;
                d.UrlFallback = d.UrlPrimary;
                d.SizeBytes = b.SizeBytes;
                d.Sha256 = b.Sha256;
                d.Tags = b.Tags;
                due.push_back(std::move(d));
            }
            benchmark::DoNotOptimize(due.data());
        }
    }
    std::filesystem::remove_all(dir);
}

void SimdjsonWalk(benchmark::State& state) {
    const auto& f = F();
    od::parser parser;
    for (auto _ : state) {
        simdjson::padded_string text(f.json);
        od::document doc = parser.iterate(text);
        size_t n = 0, sum = 0;
        for (od::object bundle : doc.find_field_unordered("bundles").get_array()) {
            for (auto bf : bundle) {
                std::string_view k = bf.unescaped_key();
                if (k == "size") sum += uint64_t(bf.value().get_int64());
                else if (k == "tags")
                    for (auto t : bf.value().get_array()) sum += std::string_view(t.get_string()).size();
                else if (k == "assets")
                    for (od::object asset : bf.value().get_array())
                        for (auto af : asset) {
                            std::string_view ak = af.unescaped_key();
                            if (ak == "offset" || ak == "size") sum += uint64_t(af.value().get_int64());
                            else sum += std::string_view(af.value().get_string()).size();
                        }
                else sum += std::string_view(bf.value().get_string()).size();
            }
            ++n;
        }
        if (n != f.bundles) state.SkipWithError("walk miscounted");
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(Check)->Unit(benchmark::kMillisecond);
BENCHMARK(DueSet)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
