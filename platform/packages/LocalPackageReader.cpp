#include "platform/packages/LocalPackageReader.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/SafeName.h"
#include "platform/packages/ManifestVerifier.h"
#include "platform/packages/PackageState.h"
#include "platform/packages/PublisherSignature.h"

#include <future>
#include <system_error>

namespace packages {
using base::AtomicFile;
using base::SafeName;
namespace fs = std::filesystem;

LocalPackageReader::Package LocalPackageReader::Read(const Request& request) {
    Package out;
    if (!IsSupported(request.Mode)) {  // Custom and unknown modes: nothing to read
        out.Ok = true;
    } else if (request.Mode == ResourcePlayMode::EditorSimulate) {
        ReadEditorFolder(request, out);
    } else {
        ReadBuiltin(request, out);
        if (out.Ok && request.Mode == ResourcePlayMode::Host) OpenCache(request, out);
    }
    return out;
}

void LocalPackageReader::ReadEditorFolder(const Request& request, Package& out) {
    const fs::path& editorRoot = request.EditorRoot;
    std::error_code ec;
    if (editorRoot.empty() || !fs::is_directory(editorRoot, ec)) {
        out.Error = "EditorAssetRoot \"" + editorRoot.string() + "\" is not a folder";
        return;
    }
    auto m = std::make_shared<PackageManifest>();
    m->PackageName = request.Package;
    m->Version = SIMULATE_VERSION;
    for (auto it = fs::recursive_directory_iterator(editorRoot, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string base = it->path().filename().string();
        if (!base.empty() && base.front() == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::string address = fs::relative(it->path(), editorRoot, ec).generic_string();
        if (ec || !SafeName::IsSafeAddress(address)) continue;
        PackageManifest::Bundle b;
        b.FileName = address;
        b.SizeBytes = static_cast<int64_t>(it->file_size(ec));
        b.Assets.push_back({address, PackageManifest::AssetNameOf(address), 0, b.SizeBytes, ""});
        m->Bundles.push_back(std::move(b));
    }
    if (auto s = m->BuildIndex(); !s.IsOk()) {
        out.Error = "editor assets: " + s.Text();
        return;
    }
    out.Active = m;
    out.Ok = true;
}

void LocalPackageReader::ReadBuiltin(const Request& request, Package& out) {
    const std::string& package = request.Package;
    const fs::path& builtinDir = request.BuiltinDir;
    fs::path versionFile = builtinDir / PackageManifest::VersionFileName(package);
    std::error_code ec;
    if (!fs::exists(versionFile, ec)) {
        out.Raise = true;
        out.Error = "Failed to load the built-in package version file " + versionFile.string() +
                    " Error : HTTP/1.1 404 Not Found";
        return;
    }
    auto versionText = AtomicFile::Read(versionFile, 4096);
    if (!versionText.IsOk()) {
        out.Error = "built-in package: " + versionText.GetStatus().Text();
        return;
    }
    std::string version = ManifestVerifier::Trim(versionText.Value());
    if (!SafeName::IsSafeVersion(version)) {
        out.Error = "built-in package: " + versionFile.string() + " holds no valid version";
        return;
    }
    auto hashText = AtomicFile::Read(builtinDir / PackageManifest::HashFileName(package, version), 4096);
    if (!hashText.IsOk()) {
        out.Error = "built-in package: " + hashText.GetStatus().Text();
        return;
    }
    auto json = AtomicFile::Read(builtinDir / PackageManifest::ManifestFileName(package, version), size_t(1) << 30);
    if (!json.IsOk()) {
        out.Error = "built-in package: " + json.GetStatus().Text();
        return;
    }
    // The built-in package ships inside the app: its hash is checked, no signature.
    auto checked = ManifestVerifier::Check(package, version, hashText.Value(), json.Value(), nullptr, "");
    if (!checked.IsOk()) {
        out.Error = "built-in package: " + checked.GetStatus().Text();
        return;
    }
    out.Builtin = std::move(checked).Value();
    out.Active = out.Builtin;
    out.Ok = true;
}

void LocalPackageReader::OpenCache(const Request& request, Package& out) {
    const std::string& package = request.Package;
    const PackageManifest* builtin = out.Builtin.get();
    auto cache = std::make_shared<PackageCache>(request.CacheDir);
    // Opening the cache (its index read) and the survey of its bundle folder need no manifest:
    // they run on threads of their own meanwhile the stored manifests are read and checked.
    // Their outcome is used only once the cache is open.
    const size_t warningsBefore = out.Warnings.size();
    std::shared_ptr<const PackageCache::BundleSurvey> survey;
    std::future<base::Status> opening;
    std::future<std::shared_ptr<const PackageCache::BundleSurvey>> surveying;
    // The survey reads the bundle folder, which the open leaves alone once the folders exist.
    if (cache->EnsureFolders().IsOk()) {
        try {
            opening = std::async(std::launch::async, [&cache] { return cache->Open(); });
            surveying = std::async(std::launch::async, [&cache] { return cache->SurveyBundles(); });
        } catch (const std::system_error&) {
            // No thread to spare: done in turn here.
        }
    }
    if (!opening.valid()) {
        if (auto s = cache->Open(); !s.IsOk()) {
            out.Ok = false;
            out.Error = s.Text();
            return;
        }
    }
    auto checkStored = [&](const PackageCache::StoredManifest& f) -> std::shared_ptr<const PackageManifest> {
        std::string why;
        std::shared_ptr<const PackageManifest> m;
        if (!PublisherSignature::IsPublicKeyText(request.PublisherKey)) {
            why = "PublisherKey is not a valid Ed25519 public key";
        } else if (auto checked = ManifestVerifier::Check(package, f.Version, f.HashText, f.ManifestJson,
                                                          &f.SignatureText, request.PublisherKey);
                   checked.IsOk()) {
            m = std::move(checked).Value();
        } else {
            why = checked.GetStatus().Text();
        }
        if (!m) out.Warnings.push_back("cached manifest of " + package + " " + f.Version + " is not used: " + why);
        return m;
    };
    // The version last activated is active again; the newest complete one stays at hand for an
    // offline start (and its files in the cache) until a newer one is complete. Manifest files
    // that are missing or unreadable are no stored manifest: the version is fetched again.
    std::shared_ptr<const PackageManifest> stored, complete;
    if (auto files = cache->LoadStoredManifest(package); files.IsOk()) stored = checkStored(files.Value());
    std::string completeVersion = cache->CompleteVersion(package);
    if (!completeVersion.empty()) {
        if (stored && stored->Version == completeVersion) complete = stored;
        else if (auto files = cache->LoadManifestFiles(package, completeVersion); files.IsOk())
            complete = checkStored(files.Value());
    }
    if (opening.valid()) {
        if (auto s = opening.get(); !s.IsOk()) {
            out.Ok = false;
            out.Error = s.Text();
            out.Warnings.resize(warningsBefore);
            return;
        }
    }
    if (surveying.valid()) survey = surveying.get();
    std::shared_ptr<const PackageManifest> pending = stored != complete ? stored : nullptr;
    if (auto s =
            cache->Reconcile(PackageState::CachedBundlesOf(builtin, {complete.get(), pending.get()}), survey.get());
        !s.IsOk())
        out.Warnings.push_back("cache check: " + s.Text());
    // A pending version whose files all lie here is complete: its download step would find
    // nothing due (a start that ended before it could record that, or a cache written before
    // completions were recorded).
    if (pending) {
        bool all = true;
        for (auto& b : pending->Bundles) all = all && (PackageState::BuiltinHas(builtin, b) || cache->IsCached(b));
        // Not recorded (a full disk, say), it stays pending, and the next start tries again.
        if (all && cache->RecordCompleteVersion(package, pending->Version).IsOk()) {
            complete = pending;
            pending = nullptr;
            if (auto s = cache->PruneManifests(package, {}); !s.IsOk())
                out.Warnings.push_back("cache clearing: " + s.Text());
        }
    }
    // Copies no kept version lists (a clearing the last start could not finish, or files of a
    // version that was given up) go.
    if (auto removed = cache->RemoveUnneeded(PackageState::CachedBundlesOf(builtin, {complete.get(), pending.get()}),
                                             survey.get());
        !removed.Status.IsOk())
        out.Warnings.push_back("cache clearing: " + removed.Status.Text());
    survey.reset();
    out.Active = stored ? stored : complete ? complete : out.Builtin;
    out.Complete = complete;
    out.Pending = pending;
    out.Cache = cache;
}

}  // namespace packages
