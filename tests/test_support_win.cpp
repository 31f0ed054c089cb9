#include <windows.h>

#include "test_support.h"

namespace velmoria::testing {

int openHandleCount() {
    DWORD count = 0;
    // A live process always holds some handles: none means the count is not available.
    if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
    return static_cast<int>(count);
}

}  // namespace velmoria::testing
