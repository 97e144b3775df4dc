/*
 * Turns a set of input files into a signed package version in one output folder. Build gathers
 * inputs from the asset folder and the extra list, checks every address and file, reads all
 * contents into memory while filling the manifest, then serializes and signs it. The output folder
 * is touched only after signing has succeeded, so a bad input or key leaves it as it was.
 * BundleNameFor supplies the file name under which each input is listed and written.
 */
#include "tools/launcher-pack/PackBuilder.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/SafeName.h"
#include "platform/base/Sha256.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PublisherSignature.h"

#include <algorithm>
#include <set>

namespace pack {

namespace fs = std::filesystem;
using base::AtomicFile;
using packages::PackageManifest;
using base::SafeName;
using base::Sha256;

// Folders and case are flattened for the readable part; the hash suffix tells apart addresses that
// flatten alike. "UI/Logo.png" becomes "ui_logo.png_", eight hex digits and ".bundle".
std::string PackBuilder::BundleNameFor(const std::string& address) {
    std::string flat;
    for (char c : address) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        flat += keep ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
    }
    // Caps the whole name at 136 characters: 120 here, then "_", 8 digits and ".bundle". Leading
    // dots go so that the name is not a hidden file; an empty result is fine because the suffix
    // follows.
    if (flat.size() > 120) flat.resize(120);
    while (!flat.empty() && flat.front() == '.') flat.erase(flat.begin());
    // Hashes the original address, not the flattened text, otherwise "A/b" and "a_b" would share a
    // name.
    return flat + "_" + Sha256::OfBytes(address).substr(0, 8) + ".bundle";
}

std::string PackBuilder::Build(const PackOptions& o, std::string& summary) {
    if (!SafeName::IsSafeFileName(o.PackageName))
        return "package name \"" + o.PackageName + "\" is not a safe file name";
    if (!SafeName::IsSafeVersion(o.Version))
        return "version \"" + o.Version + "\" may hold only letters, digits, '.', '_' and '-'";

    std::vector<PackInput> inputs;
    if (!o.AssetDir.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.AssetDir, ec)) return "asset folder " + o.AssetDir.string() + " does not exist";
        std::vector<PackInput> found;
        // A failed increment ends the loop with ec set, so the check after the loop keeps a
        // partial listing from being packed.
        for (auto it = fs::recursive_directory_iterator(o.AssetDir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string base = it->path().filename().string();
            if (!base.empty() && base.front() == '.') {  // hidden files and folders are not assets
                // Skipping the entry alone would still descend into a hidden folder.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) continue;
            found.push_back({fs::relative(it->path(), o.AssetDir).generic_string(), it->path()});
        }
        if (ec) return "cannot list " + o.AssetDir.string() + ": " + ec.message();
        // Directory order is unspecified; sorting gives the same bundle order for the same files.
        std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.Address < b.Address; });
        inputs = std::move(found);
    }
    for (auto& e : o.ExtraInputs) inputs.push_back(e);

    std::set<std::string> addresses, bundleNames;
    for (auto& in : inputs) {
        if (!SafeName::IsSafeAddress(in.Address))
            return "asset address \"" + in.Address + "\" (" + in.File.string() +
                   ") is refused: it must be a relative path of plain names";
        // An extra input cannot override a file of the asset folder: the same address from both is
        // an error.
        if (!addresses.insert(in.Address).second) return "asset address \"" + in.Address + "\" is given twice";
        std::error_code ec;
        if (!fs::is_regular_file(in.File, ec)) return "input " + in.File.string() + " is not a file";
    }

    PackageManifest m;
    m.PackageName = o.PackageName;
    m.Version = o.Version;
    struct Out {
        std::string name;
        std::string bytes;
    };
    std::vector<Out> bundles;
    int64_t totalBytes = 0;
    for (auto& in : inputs) {
        auto read = AtomicFile::Read(in.File, size_t(1) << 31);
        if (!read.IsOk()) return read.GetStatus().Text();
        std::string bytes = std::move(read).Value();
        PackageManifest::Bundle b;
        b.FileName = BundleNameFor(in.Address);
        // Only eight hash digits are kept, so a clash is still possible and is refused here rather
        // than letting one bundle overwrite another.
        if (!SafeName::IsSafeFileName(b.FileName) || !bundleNames.insert(b.FileName).second)
            return "cannot name a bundle for \"" + in.Address + "\"";
        b.SizeBytes = static_cast<int64_t>(bytes.size());
        b.Sha256 = Sha256::OfBytes(bytes);
        b.Tags = o.Rules.TagsFor(in.Address);
        // The single asset fills its bundle, so it carries the bundle's size and digest.
        b.Assets.push_back({in.Address, PackageManifest::AssetNameOf(in.Address), 0, b.SizeBytes, b.Sha256});
        totalBytes += b.SizeBytes;
        m.Bundles.push_back(std::move(b));
        // b has been moved from by now, so the name is taken from the manifest's copy.
        bundles.push_back({m.Bundles.back().FileName, std::move(bytes)});
    }
    if (auto s = m.BuildIndex(); !s.IsOk()) return s.Text();

    // This one string is signed, hashed and written. Serializing again for any of these could
    // break the match between the files.
    std::string json = m.ToJson();
    auto signature = packages::PublisherSignature::Sign(json, o.SecretKeyHex);
    if (!signature.IsOk()) return "the signing key file does not hold a valid secret key";

    std::error_code ec;
    fs::create_directories(o.OutDir, ec);
    if (ec) return "cannot create " + o.OutDir.string() + ": " + ec.message();
    for (auto& b : bundles)
        if (auto s = AtomicFile::Write(o.OutDir / b.name, b.bytes, false); !s.IsOk()) return s.Text();
    const std::string& p = o.PackageName;
    const std::string& v = o.Version;
    if (auto s = AtomicFile::Write(o.OutDir / PackageManifest::ManifestFileName(p, v), json, false); !s.IsOk())
        return s.Text();
    if (auto s = AtomicFile::Write(o.OutDir / PackageManifest::HashFileName(p, v), Sha256::OfBytes(json) + "\n", false);
        !s.IsOk())
        return s.Text();
    if (auto s =
            AtomicFile::Write(o.OutDir / PackageManifest::SignatureFileName(p, v), signature.Value() + "\n", false);
        !s.IsOk())
        return s.Text();
    // Every earlier failure returns before this write, so the version file never names a version
    // whose files were not all written.
    if (auto s = AtomicFile::Write(o.OutDir / PackageManifest::VersionFileName(p), v + "\n", true); !s.IsOk())
        return s.Text();

    summary = "package " + p + " " + v + ": " + std::to_string(bundles.size()) + " bundles, " +
              std::to_string(totalBytes) + " bytes -> " + o.OutDir.string();
    return "";
}

}  // namespace pack
