#pragma once
// Brings a package to the resource server's version: the version request, and the manifest
// update (the ".hash", the manifest and its ".sig" fetched one after another, each from the
// primary address then the fallback, then checked and stored off the main thread). A version
// fetched and verified becomes active, and pending until its download step is over; a version
// the package keeps (pending or complete) is activated again without a request.
//
// Main thread: every call and every continuation below runs there unless it says "Worker
// thread"; each operation completes in a later drain of the queue, never inside the call.

#include "platform/base/MainThreadQueue.h"
#include "platform/packages/BackgroundWorker.h"
#include "platform/packages/PackageState.h"
#include "platform/packages/RequestPackageVersionOperation.h"
#include "platform/packages/ResourceServerClient.h"
#include "platform/packages/UpdatePackageManifestOperation.h"

#include <functional>
#include <memory>
#include <string>

namespace packages {

class ManifestUpdater {
public:
    // Largest manifest accepted from a server; version, hash and signature files are smaller.
    static constexpr size_t MAX_MANIFEST_BYTES = 64u << 20;
    static constexpr size_t MAX_SMALL_FILE_BYTES = 4096;
    // Whether a package state is still the one its name stands for.
    using IsCurrent = std::function<bool(const std::shared_ptr<PackageState>&)>;

    ManifestUpdater(std::shared_ptr<base::MainThreadQueue> queue, BackgroundWorker& worker,
                    ResourceServerClient& server, std::string publisherKey, IsCurrent isCurrent);

    void RequestVersion(const std::shared_ptr<PackageState>& state, bool appendTimeTicks, int timeoutSeconds,
                        std::shared_ptr<RequestPackageVersionOperation> op);
    void UpdateManifest(const std::shared_ptr<PackageState>& state, int timeoutSeconds,
                        std::shared_ptr<UpdatePackageManifestOperation> op);

private:
    struct Fetch;
    struct Verified;
    void Later(std::function<void()> fn) { _queue->Post(std::move(fn)); }
    void FetchHash(std::shared_ptr<Fetch> fetch);
    void FetchJson(std::shared_ptr<Fetch> fetch);
    void FetchSignature(std::shared_ptr<Fetch> fetch);
    void Verify(std::shared_ptr<Fetch> fetch);
    void Activate(const std::shared_ptr<Fetch>& fetch, base::Result<Verified> verified);

    std::shared_ptr<base::MainThreadQueue> _queue;
    BackgroundWorker& _worker;
    ResourceServerClient& _server;
    std::string _publisherKey;
    IsCurrent _isCurrent;
};

}  // namespace packages
