// rand_s, which draws from the system's random source.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>

#include "fileio/temporary_name.h"

namespace velmoria {

std::uint64_t randomBits() {
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0) return std::uint64_t{high} << 32 | low;
    return std::uint64_t{GetCurrentProcessId()} << 32 | GetTickCount();
}

}  // namespace velmoria
