/*
 * Turns manifest text into an indexed in-memory manifest and back into JSON. Both Parse overloads
 * end in ParseText, which walks the root object, fills the bundles either in turn or on several
 * threads, checks the total size and the expected names, and finishes with BuildIndex. The parsing
 * helpers report a fault by throwing, and ParseText turns that into an InvalidArgument result, so
 * a caller gets a whole manifest or none. FindBundle and FindAsset then read the slot tables,
 * which hold one-based numbers into Bundles and _assetRefs. Those numbers stay right only while
 * the bundles are left unchanged after BuildIndex.
 */
#include "platform/packages/PackageManifest.h"

#include "platform/base/SafeName.h"
#include "platform/base/Sha256.h"
#include "platform/base/TextPadding.h"
#include "platform/packages/FlatSlots.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

namespace packages {
using base::SafeName;
using base::Sha256;

namespace od = simdjson::ondemand;

// Exact, case-sensitive match by linear scan.
bool PackageManifest::Bundle::HasTag(std::string_view tag) const {
    for (auto& t : Tags)
        if (t == tag) return true;
    return false;
}

// An empty `tags` list matches no bundle, so the result is then false.
bool PackageManifest::Bundle::HasAnyTag(const std::vector<std::string>& tags) const {
    for (auto& t : tags)
        if (HasTag(t)) return true;
    return false;
}

namespace {

// Thrown by the helpers below. ParseText turns the text into its error result, while a parallel
// worker drops it and only raises its failure flag.
struct ParseError {
    std::string text;
};

// A string without an escape is taken straight from the text (the document is valid UTF-8 as a
// whole): the parser's unescaped copy would hold the same bytes.
std::string_view Str(od::value v, const char* what) {
    // The token is the value's source text, opening quote included. For "abc" the scan stops with
    // `end` at 4, and substr(1, 3) gives abc. A backslash stops it early and leaves the work to
    // get_string, which unescapes into the parser's own buffer. Either way the result is a view
    // that callers must copy before the text or the parser goes away.
    od::raw_json_string raw;
    std::string_view token = v.raw_json_token();
    if (!token.empty() && token[0] == '"') {
        size_t end = 1;
        while (end < token.size() && token[end] != '"' && token[end] != '\\') ++end;
        // The raw string is fetched only to make the parser consume the value; its content is not
        // used.
        if (end < token.size() && token[end] == '"' && !v.get_raw_json_string().get(raw))
            return token.substr(1, end - 1);
    }
    std::string_view s;
    if (v.get_string().get(s)) throw ParseError{std::string(what) + " is not a string"};
    return s;
}

// A member name, likewise.
std::string_view Key(simdjson::simdjson_result<od::field>& field) {
    // raw() points just past the opening quote, and no length comes with it. The scan therefore
    // runs to the closing quote, or to the first backslash, where the unescaping path takes over.
    od::raw_json_string rawKey;
    if (!field.key().get(rawKey)) {
        const char* raw = rawKey.raw();
        for (const char* p = raw;; ++p) {
            if (*p == '"') return std::string_view(raw, static_cast<size_t>(p - raw));
            if (*p == '\\') break;
        }
    }
    std::string_view key;
    if (field.unescaped_key().get(key)) throw ParseError{"bad member name"};
    return key;
}

// get_int64 fails on fractions, on other types and on numbers beyond 64 bits. The range checks and
// the size sum further on rely on the result never being negative.
int64_t Int(od::value v, const char* what) {
    int64_t n;
    if (v.get_int64().get(n) || n < 0) throw ParseError{std::string(what) + " is not a non-negative integer"};
    return n;
}

// The strings are assigned straight from simdjson's buffer into the manifest's own fields: one
// allocation per long string and no temporaries.
void ParseAsset(od::object obj, PackageManifest::Asset& a) {
    // A size of 0 is legal, so a missing size needs a flag of its own. A missing offset simply
    // stays 0.
    bool hasSize = false;
    // Members with other names are skipped, and a repeated member overwrites the earlier value.
    for (auto field : obj) {
        std::string_view key = Key(field);
        od::value v = field.value();
        if (key == "address") a.Address.assign(Str(v, "asset address"));
        else if (key == "name") a.Name.assign(Str(v, "asset name"));
        else if (key == "offset") a.Offset = Int(v, "asset offset");
        else if (key == "size") a.SizeBytes = Int(v, "asset size"), hasSize = true;
        else if (key == "sha256") a.Sha256.assign(Str(v, "asset sha256"));
    }
    // The checks wait until the loop is over because members may come in any order.
    if (!SafeName::IsSafeAddress(a.Address))
        throw ParseError{"asset address \"" + a.Address + "\" is not a safe relative path"};
    if (a.Name.empty()) throw ParseError{"asset \"" + a.Address + "\" has no name"};
    if (!hasSize) throw ParseError{"asset \"" + a.Address + "\" has no size"};
    if (!Sha256::IsDigestText(a.Sha256)) throw ParseError{"asset \"" + a.Address + "\" has no valid sha256"};
}

// Expects a freshly constructed bundle, since tags and assets are appended to what it holds.
// Throws ParseError on the first fault it meets.
void ParseBundle(od::object obj, PackageManifest::Bundle& b) {
    bool hasSize = false;
    for (auto field : obj) {
        std::string_view key = Key(field);
        od::value v = field.value();
        if (key == "name") {
            b.FileName.assign(Str(v, "bundle name"));
        } else if (key == "size") {
            b.SizeBytes = Int(v, "bundle size");
            hasSize = true;
        } else if (key == "sha256") {
            b.Sha256.assign(Str(v, "bundle sha256"));
        } else if (key == "tags") {
            od::array arr;
            if (v.get_array().get(arr)) throw ParseError{"bundle tags is not an array"};
            for (auto t : arr) b.Tags.emplace_back(Str(t.value(), "tag"));
        } else if (key == "assets") {
            od::array arr;
            if (v.get_array().get(arr)) throw ParseError{"bundle assets is not an array"};
            for (auto item : arr) {
                od::object ao;
                if (item.get_object().get(ao)) throw ParseError{"an asset is not an object"};
                // The asset is parsed directly into its final place in the vector, so nothing is
                // moved afterwards.
                ParseAsset(ao, b.Assets.emplace_back());
            }
        }
    }
    if (!SafeName::IsSafeFileName(b.FileName))
        throw ParseError{"bundle name \"" + b.FileName + "\" is not a safe file name"};
    if (!hasSize) throw ParseError{"bundle " + b.FileName + " has no size"};
    if (!Sha256::IsDigestText(b.Sha256)) throw ParseError{"bundle " + b.FileName + " has no valid sha256"};
    // Runs last because "size" may follow "assets" in the text. Comparing against the room left
    // after the offset avoids a sum that could overflow, and the first test keeps that room from
    // going negative. In a bundle of 120 bytes, offset 100 with size 20 passes and size 21 is
    // refused.
    for (auto& a : b.Assets)
        if (a.Offset > b.SizeBytes || a.SizeBytes > b.SizeBytes - a.Offset)
            throw ParseError{"asset \"" + a.Address + "\" lies outside bundle " + b.FileName};
}

}  // namespace

namespace {

// A large manifest's bundles are parsed on a few threads, each bundle as a document of its own.
// That holds for a valid manifest only: on any failure the whole text is parsed again in turn,
// so that a refusal names the first fault in the text's order, as ever.
constexpr size_t PARALLEL_PARSE_BYTES = 1 << 20;
// Counts the calling thread too, so at most three helpers are started.
constexpr size_t PARSE_THREADS = 4;

// The sequential parse gives up on the parallel one.
struct ParseInTurn {};

// Fills `out` (after what it holds) with the bundles of `arr`, a member of `whole`. False when
// any of them (or the array) is not what the sequential parse would accept.
bool ParseBundlesAtOnce(od::array arr, simdjson::padded_string_view whole, std::vector<PackageManifest::Bundle>& out) {
    // First pass, on one thread: find where each bundle's text begins and ends. The spans are
    // views into `whole`, so no text is copied.
    std::vector<std::string_view> spans;
    size_t longest = 0;
    for (auto item : arr) {
        od::object o;
        std::string_view raw;
        if (item.get_object().get(o) || o.raw_json().get(raw)) return false;
        spans.push_back(raw);
        longest = std::max(longest, raw.size());
    }
    // Each span is given all the bytes up to here as its capacity. The parser may read past the
    // end of a span, and there it meets the following text or the padding of `whole`.
    const char* end = whole.data() + whole.capacity();
    const size_t base = out.size();
    // Sized before any thread starts, so the vector never reallocates under the workers. Each one
    // writes only to the elements of the indices it claimed, which also keeps the bundles in text
    // order.
    out.resize(base + spans.size());
    constexpr size_t CHUNK = 256;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            // Each bundle lies two levels down in the whole text: the same depth limit holds.
            od::parser parser;
            // Room for the longest span is taken once, so the parser can be reused for every
            // bundle this thread handles.
            if (parser.allocate(longest, simdjson::DEFAULT_MAX_DEPTH - 2)) return failed.store(true);
            // fetch_add hands each chunk to one thread. With 600 bundles the claims start at 0,
            // 256 and 512, the last one covering 88, and the next claim, 768, ends the loop. A
            // failure elsewhere is noticed between chunks.
            for (size_t b; !failed && (b = next.fetch_add(CHUNK)) < spans.size();) {
                for (size_t i = b; i < std::min(spans.size(), b + CHUNK); ++i) {
                    const std::string_view span = spans[i];
                    od::document doc;
                    od::object obj;
                    if (parser
                            .iterate(simdjson::padded_string_view(span.data(), span.size(),
                                                                  static_cast<size_t>(end - span.data())))
                            .get(doc) ||
                        doc.get_object().get(obj))
                        return failed.store(true);
                    ParseBundle(obj, out[base + i]);
                }
            }
        } catch (...) {
            // An exception that left a thread's function would end the process, so each kind
            // becomes the flag. The message is lost here; the sequential parse produces it again.
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        // A helper is started only if there is enough work for it: the first needs more than 1024
        // bundles, the second more than 2048, the third more than 3072. Below that the calling
        // thread does everything.
        for (size_t t = 1; t < PARSE_THREADS && t * 4 * CHUNK < spans.size(); ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to spare: fewer do the work.
    }
    work();
    // The helpers use this function's locals by reference, so they must finish before it returns.
    // Joining also makes their writes to `out` visible to the caller.
    for (auto& t : helpers) t.join();
    return !failed;
}

base::Result<std::shared_ptr<PackageManifest>> ParseText(simdjson::padded_string_view json,
                                                         const std::string& expectedPackage,
                                                         const std::string& expectedVersion, bool atOnce);
}  // namespace

base::Result<std::shared_ptr<PackageManifest>> PackageManifest::Parse(std::string_view json,
                                                                      const std::string& expectedPackage,
                                                                      const std::string& expectedVersion) {
    // The padded copy need only live through the call, because the manifest keeps its own strings.
    simdjson::padded_string padded(json);
    return ParseText(padded, expectedPackage, expectedVersion, json.size() >= PARALLEL_PARSE_BYTES);
}

base::Result<std::shared_ptr<PackageManifest>> PackageManifest::Parse(const std::string& json,
                                                                      const std::string& expectedPackage,
                                                                      const std::string& expectedVersion) {
    static_assert(base::TEXT_PADDING_BYTES >= simdjson::SIMDJSON_PADDING, "texts read whole are parsed in place");
    // Without enough spare capacity the text goes to the copying overload. The explicit
    // string_view selects that one; passing `json` itself would call this function again.
    if (json.capacity() < json.size() + simdjson::SIMDJSON_PADDING)
        return Parse(std::string_view(json), expectedPackage, expectedVersion);
    return ParseText(simdjson::padded_string_view(json.data(), json.size(), json.capacity()), expectedPackage,
                     expectedVersion, json.size() >= PARALLEL_PARSE_BYTES);
}

namespace {
base::Result<std::shared_ptr<PackageManifest>> ParseText(simdjson::padded_string_view padded,
                                                         const std::string& expectedPackage,
                                                         const std::string& expectedVersion, bool atOnce) {
    auto invalid = [](const std::string& why) {
        return base::Status::Error(base::StatusCode::InvalidArgument, "invalid manifest: " + why);
    };
    auto m = std::make_shared<PackageManifest>();
    try {
        // Declared before the document, which works on the parser's buffers and must not outlive
        // it.
        od::parser parser;
        od::document doc;
        if (auto e = parser.iterate(padded).get(doc)) throw ParseError{simdjson::error_message(e)};
        od::object root;
        if (doc.get_object().get(root)) throw ParseError{"the manifest is not a JSON object"};
        bool hasBundles = false;
        for (auto field : root) {
            std::string_view key = Key(field);
            od::value v = field.value();
            if (key == "package") {
                m->PackageName.assign(Str(v, "package"));
            } else if (key == "version") {
                m->Version.assign(Str(v, "version"));
            } else if (key == "format") {
                // Checked only where the member is present.
                if (Int(v, "format") != 1) throw ParseError{"unknown manifest format"};
            } else if (key == "bundles") {
                od::array arr;
                if (v.get_array().get(arr)) throw ParseError{"bundles is not an array"};
                if (atOnce) {
                    // The array has been partly consumed by now, so the fallback cannot go on from
                    // here and has to start the text afresh.
                    if (!ParseBundlesAtOnce(arr, padded, m->Bundles)) throw ParseInTurn{};
                } else {
                    for (auto item : arr) {
                        od::object bo;
                        if (item.get_object().get(bo)) throw ParseError{"a bundle is not an object"};
                        ParseBundle(bo, m->Bundles.emplace_back());
                    }
                }
                hasBundles = true;
            }
        }
        // An empty array is accepted; only a missing member is refused.
        if (!hasBundles) throw ParseError{"the manifest has no bundles member"};
        // Every byte count downstream (due totals, progress, downloaded bytes) is a signed 64-bit
        // sum of bundle sizes: a manifest whose sum does not fit is refused here, once.
        int64_t totalBytes = 0;
        // The builtin returns true when the sum does not fit. Sizes of 9223372036854775807 and 1
        // are refused, for instance. No size is negative, so the sum can only overflow upwards.
        for (auto& b : m->Bundles)
            if (__builtin_add_overflow(totalBytes, b.SizeBytes, &totalBytes))
                throw ParseError{"the bundle sizes add up to more than " +
                                 std::to_string(std::numeric_limits<int64_t>::max()) + " bytes"};
    } catch (const ParseInTurn&) {
        // Recurses once at most, since `atOnce` is now false. The new call makes its own manifest,
        // and the half-filled one here is dropped.
        return ParseText(padded, expectedPackage, expectedVersion, false);
    } catch (const ParseError& e) {
        return invalid(e.text);
    } catch (const simdjson::simdjson_error& e) {
        // Reached when simdjson itself throws, as it does when a loop above uses a field or
        // element that carries an error.
        return invalid(e.what());
    }
    if (!expectedPackage.empty() && m->PackageName != expectedPackage)
        return invalid("it is for package \"" + m->PackageName + "\", not \"" + expectedPackage + "\"");
    if (!expectedVersion.empty() && m->Version != expectedVersion)
        return invalid("it is for version \"" + m->Version + "\", not \"" + expectedVersion + "\"");
    // Comes last because the tables refer to bundles by position, so the vectors must be in their
    // final state.
    if (auto s = m->BuildIndex(); !s.IsOk()) return invalid(s.Text());
    return m;
}
}  // namespace

// `ref` is one-based, as stored in the slots: 1 means _assetRefs[0]. It must not be 0, which marks
// an empty slot.
const std::string& PackageManifest::AddressOf(uint32_t ref) const {
    auto& r = _assetRefs[ref - 1];
    return Bundles[r.Bundle].Assets[r.Asset].Address;
}

base::Status PackageManifest::BuildIndex() {
    size_t assetCount = 0;
    for (auto& b : Bundles) assetCount += b.Assets.size();
    // A slot keeps the entry's number in its low 32 bits, beside the tag. This bound keeps the
    // numbers well within those bits.
    if (Bundles.size() >= std::numeric_limits<uint32_t>::max() / 2 ||
        assetCount >= std::numeric_limits<uint32_t>::max() / 2)
        return base::Status::Error(base::StatusCode::InvalidArgument, "too many bundles or assets");
    // assign wipes earlier contents, so the function can be run again after the bundles change.
    // Both tables get their full size here and do not grow during the loop.
    _bundleSlots.assign(flat::SlotCountFor(Bundles.size()), 0);
    _assetSlots.assign(flat::SlotCountFor(assetCount), 0);
    _assetRefs.clear();
    _assetRefs.reserve(assetCount);
    auto bundleName = [this](uint32_t e) -> const std::string& { return Bundles[e - 1].FileName; };
    auto address = [this](uint32_t e) -> const std::string& { return AddressOf(e); };
    for (size_t i = 0; i < Bundles.size(); ++i) {
        auto& b = Bundles[i];
        uint64_t tag;
        // SlotOf gives the slot that already holds this name, or the empty one where it belongs,
        // and sets the tag to store with it. A non-zero slot therefore means a duplicate.
        uint64_t& slot = flat::SlotOf(_bundleSlots, b.FileName, bundleName, &tag);
        if (slot != 0) {
            // Both tables are emptied on failure, so the finders report nothing instead of
            // answering from a half-built index.
            _bundleSlots.clear();
            _assetSlots.clear();
            return base::Status::Error(base::StatusCode::InvalidArgument, "bundle " + b.FileName + " is listed twice");
        }
        // Stored as index plus one, because 0 means empty: the first bundle is number 1.
        slot = tag | (i + 1);
        for (size_t j = 0; j < b.Assets.size(); ++j) {
            // Addresses share one table across the bundles, so the same address in two different
            // bundles is a duplicate too.
            uint64_t& aslot = flat::SlotOf(_assetSlots, b.Assets[j].Address, address, &tag);
            if (aslot != 0) {
                _bundleSlots.clear();
                _assetSlots.clear();
                return base::Status::Error(base::StatusCode::InvalidArgument,
                                           "asset address \"" + b.Assets[j].Address + "\" is listed twice");
            }
            // The reference goes in first, so that the new size is its one-based number and
            // AddressOf can resolve the slot at the next probe. With two assets in bundle 0, the
            // first asset of bundle 1 becomes {1, 0} and number 3.
            _assetRefs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
            aslot = tag | _assetRefs.size();
        }
    }
    return base::Status::Ok();
}

std::string PackageManifest::ToJson() const {
    // The ordered variant keeps members in insertion order, so equal manifests give identical
    // text.
    nlohmann::ordered_json root;
    root["format"] = 1;
    root["package"] = PackageName;
    root["version"] = Version;
    auto bundles = nlohmann::ordered_json::array();
    for (auto& b : Bundles) {
        nlohmann::ordered_json jb;
        jb["name"] = b.FileName;
        jb["size"] = b.SizeBytes;
        jb["sha256"] = b.Sha256;
        jb["tags"] = b.Tags;
        auto assets = nlohmann::ordered_json::array();
        // Each inner pair begins with a string, which makes the library build an object from the
        // list and not an array of arrays.
        for (auto& a : b.Assets)
            assets.push_back({{"address", a.Address},
                              {"name", a.Name},
                              {"offset", a.Offset},
                              {"size", a.SizeBytes},
                              {"sha256", a.Sha256}});
        jb["assets"] = std::move(assets);
        bundles.push_back(std::move(jb));
    }
    root["bundles"] = std::move(bundles);
    // Indents by one space per level. dump throws if a string is not valid UTF-8, which can matter
    // for a manifest filled by hand.
    return root.dump(1) + "\n";
}

const PackageManifest::Bundle* PackageManifest::FindBundle(std::string_view fileName) const {
    // The table is empty before BuildIndex has run and after it has failed; there is no slot to
    // probe then.
    if (_bundleSlots.empty()) return nullptr;
    // The cast drops the tag in the upper half and leaves the one-based bundle number, or 0 when
    // the name is not listed.
    auto e = static_cast<uint32_t>(flat::SlotOf(_bundleSlots, fileName, [this](uint32_t n) -> const std::string& {
        return Bundles[n - 1].FileName;
    }));
    return e == 0 ? nullptr : &Bundles[e - 1];
}

// Both pointers lead into this manifest's own vectors, so the caller must keep the manifest alive
// while using them.
std::pair<const PackageManifest::Bundle*, const PackageManifest::Asset*> PackageManifest::FindAsset(
    std::string_view address) const {
    if (_assetSlots.empty()) return {nullptr, nullptr};
    auto e = static_cast<uint32_t>(
        flat::SlotOf(_assetSlots, address, [this](uint32_t n) -> const std::string& { return AddressOf(n); }));
    if (e == 0) return {nullptr, nullptr};
    auto& r = _assetRefs[e - 1];
    auto& b = Bundles[r.Bundle];
    return {&b, &b.Assets[r.Asset]};
}

// "Config/GameConfig.json.bytes" gives "GameConfig.json". An address without a slash is used
// whole, and one ending in a slash gives an empty name.
std::string PackageManifest::AssetNameOf(const std::string& address) {
    auto slash = address.rfind('/');
    std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    const std::string suffix = ".bytes";
    // The strict comparison leaves a name that is just ".bytes" as it is, so stripping never
    // produces an empty name.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// Carries no version, so it can be found by someone who knows only the package.
std::string PackageManifest::VersionFileName(const std::string& package) {
    return "PackageManifest_" + package + ".version";
}
// For "DefaultPackage" and "1.0.0" this is "PackageManifest_DefaultPackage_1.0.0.hash". The
// manifest and signature names below differ only in their extension, so the three sort together.
std::string PackageManifest::HashFileName(const std::string& package, const std::string& version) {
    return "PackageManifest_" + package + "_" + version + ".hash";
}
std::string PackageManifest::ManifestFileName(const std::string& package, const std::string& version) {
    return "PackageManifest_" + package + "_" + version + ".json";
}
std::string PackageManifest::SignatureFileName(const std::string& package, const std::string& version) {
    return "PackageManifest_" + package + "_" + version + ".sig";
}

}  // namespace packages
