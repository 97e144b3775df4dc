#pragma once
// One package as the resource module knows it: its play mode, where its files lie and which
// manifests it works with. Main thread only; a worker job gets copies of the fields it needs
// (manifests are immutable and shared, the cache is thread-safe).

#include "platform/packages/InitializationOperation.h"
#include "platform/packages/PackageCache.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/ResourcePlayMode.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace packages {

struct PackageState {
    enum class Phase { Initialising, Ready, Failed };
    std::string name;
    ResourcePlayMode mode = ResourcePlayMode::Offline;
    Phase phase = Phase::Initialising;
    std::shared_ptr<InitializationOperation> initOp;
    std::filesystem::path builtinDir;
    std::filesystem::path editorRoot;
    std::shared_ptr<const PackageManifest> builtin;
    std::shared_ptr<const PackageManifest> active;
    // Host mode: the newest version whose download step was over (null: the built-in one), and
    // the newer version last activated while it is not complete yet.
    std::shared_ptr<const PackageManifest> complete;
    std::shared_ptr<const PackageManifest> pending;
    std::shared_ptr<PackageCache> cache;

    // Whether the built-in package holds this very bundle (any thread).
    static bool BuiltinHas(const PackageManifest* builtin, const PackageManifest::Bundle& b) {
        if (!builtin) return false;
        auto* own = builtin->FindBundle(b.FileName);
        return own && own->Sha256 == b.Sha256 && own->SizeBytes == b.SizeBytes;
    }
    // The bundles of these manifests that the cache has to hold (the built-in package holds the
    // rest). Any thread; the pointers are into the manifests.
    static std::vector<const PackageManifest::Bundle*> CachedBundlesOf(
        const PackageManifest* builtin, std::initializer_list<const PackageManifest*> manifests) {
        std::vector<const PackageManifest::Bundle*> out;
        for (auto* m : manifests) {
            if (!m || m == builtin) continue;
            for (auto& b : m->Bundles)
                if (!BuiltinHas(builtin, b)) out.push_back(&b);
        }
        return out;
    }
};

}  // namespace packages
