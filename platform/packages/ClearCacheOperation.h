#pragma once
// A cache clearing. OnCompleted handlers run on the main thread once it has ended, whether it
// succeeded or failed.

#include "platform/tasks/AsyncOperation.h"

namespace packages {

class ClearCacheOperation : public tasks::AsyncOperation {
public:
    int RemovedFileCount() const { return _removed; }
    void SetRemovedFileCount(int n) { _removed = n; }

private:
    int _removed = 0;
};

}  // namespace packages
