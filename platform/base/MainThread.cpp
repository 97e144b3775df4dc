#include "platform/base/MainThread.h"

#include <thread>

namespace base {
namespace {
// Set on first use; the initialiser below makes the first use happen during static
// initialisation, on the main thread, even if nothing else asks before main().
const std::thread::id& MainThreadId() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}
[[maybe_unused]] const bool RECORDED = (MainThreadId(), true);
}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId(); }

}  // namespace base
