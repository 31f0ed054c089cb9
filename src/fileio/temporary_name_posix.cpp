#include <sys/random.h>
#include <unistd.h>

#include <chrono>

#include "fileio/temporary_name.h"

namespace velmoria {

std::uint64_t randomBits() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) return random;
    // No entropy yet (early boot): the clock and the process id still part most runs.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace velmoria
