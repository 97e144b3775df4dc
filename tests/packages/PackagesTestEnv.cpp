/*
 * Builds what the package tests stand on: a throwaway folder tree, a signing key pair, packages
 * packed by an external tool, an HTTPS server over a folder, and services driven frame by frame.
 * SetUp clears the process-wide singletons and makes the keys before a test body runs; MakePackage
 * and ResignManifest then sign with that secret. Services from NewService are kept in a list that
 * Pump updates and ShutdownServices empties, so a service made elsewhere gets neither. Time moves
 * for the services and the scheduler when Pump steps them, so a test waits by pumping, not by
 * sleeping.
 */
#include "tests/packages/PackagesTestEnv.h"

#include "platform/base/Sha256.h"
#include "platform/engine/AppPaths.h"
#include "platform/engine/Transcript.h"
#include "platform/framework/AppLog.h"
#include "platform/framework/LaunchSettings.h"
#include "platform/framework/ModuleRegistry.h"
#include "platform/packages/PackageManifest.h"
#include "platform/packages/PublisherSignature.h"
#include "platform/tasks/Scheduler.h"
#include "tests/support/Poll.h"
#include "tests/support/TestCa.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace packages_test {

// Binary mode keeps the bytes as given, so sizes and digests computed from `text` also hold for
// the file. An existing file is replaced.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that can't be opened reads as "", the same as an empty one; callers that must tell them
// apart check for the file first, as the "/res/" route does.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The initializer is positional: name, size, digest, then the two empty lists. Reordering the
// fields of Bundle would break it.
packages::PackageManifest::Bundle BundleWith(const std::string& name, const std::string& bytes) {
    return packages::PackageManifest::Bundle{
        name, static_cast<int64_t>(bytes.size()), base::Sha256::OfBytes(bytes), {}, {}};
}

// One digest of `bytes` goes in for both digest arguments, so they agree by construction, and a
// commit error has another cause than a mismatch between them.
std::string Commit(packages::PackageCache& cache, const std::string& name, const std::string& bytes) {
    auto tmp = cache.MakeTempPath(name);
    WriteText(tmp, bytes);
    auto sha = base::Sha256::OfBytes(bytes);
    return cache.CommitFile(tmp, name, static_cast<int64_t>(bytes.size()), sha, sha).Text();
}

// The route's handler outlives this constructor, so it captures `root` by value; a reference would
// dangle once the constructor returns.
ResourceServer::ResourceServer(fs::path root) {
    // Serves the folder's files by name (the path as decoded from the request).
    _server.RoutePrefix("/res/", [root](const testing_support::TestHttpsServer::Request& request) {
        testing_support::TestHttpsServer::Response r;
        r.ContentType = "application/octet-stream";
        const fs::path file = root / request.Path.substr(std::string("/res/").size());
        // Missing files and folders fail is_regular_file and get a 404, as does a path holding
        // "/../".
        if (request.Path.find("/../") != std::string::npos || !fs::is_regular_file(file)) {
            r.Status = 404;
            return r;
        }
        r.Body = ReadText(file);
        return r;
    });
    _server.RoutePrefix("/dead/", [](const testing_support::TestHttpsServer::Request&) {
        testing_support::TestHttpsServer::Response r;
        r.Status = 503;
        return r;
    });
    // Both routes are registered before the server starts, so no request can come in ahead of
    // them.
    _server.Start();
}

// Paths keep their route prefix, so a test compares with "/res/name" or "/dead/name", not with the
// bare file name.
std::vector<std::string> ResourceServer::RequestedPaths() const {
    std::vector<std::string> paths;
    for (auto& request : _server.Requests()) paths.push_back(request.Path);
    return paths;
}

void PackagesTest::SetUp() {
    std::random_device rd;
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    _tmp = fs::temp_directory_path() / ("packages-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(_tmp / "data");
    fs::create_directories(_tmp / "persistent");
    // These singletons outlive a test within the process, so what the previous test left in them
    // is dropped first. The settings, folders and listener below go in after the resets, which
    // would otherwise undo them.
    framework::ModuleRegistry::Reset();
    framework::LaunchSettings::ResetForTests();
    framework::LaunchSettings::Instance().CaFile = testing_support::TestCa::Shared().CaFile();
    tasks::Scheduler::ResetForTests();
    engine::Transcript::ResetForTests();
    engine::AppPaths::SetDataDir(_tmp / "data");
    engine::AppPaths::SetPersistentDir(_tmp / "persistent");
    _listener = engine::Transcript::AddListener([this](const nlohmann::ordered_json& r) {
        // value() with a default lets records without an "event" or "url" pass, where at() would
        // throw.
        if (r.value("event", "") == "http") _httpUrls.push_back(r.value("url", ""));
    });

    std::string out;
    // A failed assertion here makes gtest skip the test body, so no test runs without keys;
    // TearDown still runs.
    ASSERT_EQ(RunPack("keygen --secret-out " + (_tmp / "publisher.key").string(), &out), 0) << out;
    _secretKey = (_tmp / "publisher.key").string();
    // The tool prints the public key first, as 64 characters; what follows, such as the line end,
    // is cut off. RunPack merges stderr into the same text, so a warning printed ahead of the key
    // would end up in it.
    _publicKey = out.substr(0, 64);
    framework::LaunchSettings::Instance().PublisherKey = _publicKey;
}

// Shutdown is called explicitly because a test may still hold its own pointer, and clearing the
// list would then not end the service. A second call finds an empty list, so TearDown can follow a
// test that has already called this.
void PackagesTest::ShutdownServices() {
    for (auto& s : _services) s->Shutdown();
    _services.clear();
    _svc.reset();
}

// Services stop first, while the folders and the registry they may use still exist. The error_code
// overload keeps a failed removal from throwing out of TearDown.
void PackagesTest::TearDown() {
    ShutdownServices();
    _listener.Reset();
    framework::ModuleRegistry::Reset();
    std::error_code ec;
    fs::remove_all(_tmp, ec);
}

// The command goes through a shell with `args` unquoted, so paths with spaces would split. The
// result is -1 if the pipe can't be opened, which leaves `output` untouched, or if the command
// didn't exit normally.
int PackagesTest::RunPack(const std::string& args, std::string* output) {
    std::string cmd = std::string(LAUNCHER_BINARY_DIR) + "/tools/launcher-pack/launcher-pack " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // pclose gives a wait status, not the exit code, hence the macros. It comes after reading to
    // the end, since closing earlier could break the tool's writes.
    int status = ::pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The assertion inside returns from this function alone: the test is marked failed, but its body
// goes on unless it checks HasFatalFailure().
void PackagesTest::MakePackage(const fs::path& out, const std::string& version,
                               const std::map<std::string, std::string>& files, const std::string& keyFile) {
    fs::path src = _tmp / ("src-" + version + "-" + out.filename().string());
    // The folder name joins version and target, as in "src-2.0.0-server". Packing the same pair
    // again reuses it, so files of the earlier call must go or they would be packed too.
    fs::remove_all(src);
    for (auto& [address, content] : files) WriteText(src / address, content);
    fs::path rules = _tmp / "rules.json";
    WriteText(rules, R"({"rules": [{"pattern": "Config/**", "tags": ["PRELOAD"]},
                                   {"pattern": "Base/**", "tags": ["Base"]},
                                   {"pattern": "Other/**", "tags": ["Other"]}]})");
    std::string log;
    int rc =
        RunPack("build --package DefaultPackage --version " + version + " --assets " + src.string() + " --rules " +
                    rules.string() + " --key " + (keyFile.empty() ? _secretKey : keyFile) + " --out " + out.string(),
                &log);
    ASSERT_EQ(rc, 0) << log;
}

void PackagesTest::MakeStandardPackages() {
    // Config/A.json has the same bytes in both versions, the case of a file that needs no update.
    // The Misc files match none of the rules in MakePackage, so those rules give them no tag.
    MakePackage(BuiltinDir(), "1.0.0", {{"Config/A.json", "{\"a\":1}"}, {"Base/B.txt", "bee"}, {"Misc/C.txt", "sea"}});
    MakePackage(ServerDir(), "2.0.0",
                {{"Config/A.json", "{\"a\":1}"},
                 {"Base/B.txt", "bee two"},
                 {"Misc/C.txt", "sea two"},
                 {"Other/D.txt", "dee"},
                 {"Misc/E.txt", "eee"}});
}

void PackagesTest::ResignManifest(const fs::path& dir, const std::string& version,
                                  const std::function<void(nlohmann::ordered_json& manifest)>& change) {
    using packages::PackageManifest;
    const fs::path file = dir / PackageManifest::ManifestFileName("DefaultPackage", version);
    auto manifest = nlohmann::ordered_json::parse(ReadText(file));
    change(manifest);
    // The same string, final newline included, is written, hashed and signed. Hashing or signing
    // the text before the newline is added would not match the file.
    const std::string json = manifest.dump(1) + "\n";
    // Line ends and spaces after the key in its file are not part of it and are trimmed before
    // signing.
    std::string secret = ReadText(_secretKey);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == ' ')) secret.pop_back();
    WriteText(file, json);
    WriteText(dir / PackageManifest::HashFileName("DefaultPackage", version), base::Sha256::OfBytes(json) + "\n");
    WriteText(dir / PackageManifest::SignatureFileName("DefaultPackage", version),
              packages::PublisherSignature::Sign(json, secret).Value() + "\n");
}

std::shared_ptr<packages::ResourceService> PackagesTest::NewService() {
    auto svc = std::make_shared<packages::ResourceService>();
    _services.push_back(svc);
    return svc;
}

// Each step counts as 1/60 s for the services, though it takes about 1 ms of real time. Code run
// from a service's Update must not call NewService: growing the list would invalidate the loop
// over it.
bool PackagesTest::Pump(const std::function<bool()>& done) {
    return testing_support::PollUntil(
        done, 10,
        [&] {
            for (auto& s : _services) s->Update(1.0f / 60, 1.0f / 60);
            tasks::Scheduler::Instance()->Update(1.0f / 60, 1.0f / 60);
        },
        testing_support::PollPause::Fixed(std::chrono::milliseconds(1)));
}

// False can mean two things: the pump ran out of time, which records no gtest failure here, or the
// operation ended unsuccessfully, which does. Callers therefore have to check the result.
bool PackagesTest::InitDefault(packages::ResourceService& svc) {
    auto op = svc.InitPackage("DefaultPackage");
    if (!Pump([&] { return op->IsDone(); })) return false;
    EXPECT_EQ(op->Status(), tasks::OperationStatus::Succeeded) << op->Error().value_or("");
    return op->Status() == tasks::OperationStatus::Succeeded;
}

}  // namespace packages_test
