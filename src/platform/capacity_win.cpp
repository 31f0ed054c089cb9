#include <windows.h>

#include <bitset>
#include <climits>
#include <thread>

#include "platform/capacity.h"

namespace velmoria {

unsigned usableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // A process starts in one processor group, whose mask this is (64 processors at most).
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof process * 8>(process).count());
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

// A process may hold about 16 million handles.
unsigned spareFiles() { return UINT_MAX; }

// The process heap keeps freed blocks for reuse of its own accord.
void keepFreedMemoryForReuse() {}

}  // namespace velmoria
