#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "platform/capacity.h"

namespace velmoria {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // More processors than the set holds (over 1,024), or no answer: what the system has.
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

unsigned spareFiles() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT_MAX;
    // Those open now, counted where the system lists them; where it does not (no /proc in a
    // chroot), the few a run holds before its folder.
    unsigned open = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        // A listing of its own, read by this thread alone: readdir is safe so.
        // cppcheck-suppress readdirCalled
        while (const dirent* entry = readdir(listing)) open += entry->d_name[0] != '.' ? 1 : 0;
        closedir(listing);
    } else {
        open = 16;
    }
    const rlim_t cap = std::min<rlim_t>(limit.rlim_cur, UINT_MAX);
    return cap > open ? static_cast<unsigned>(cap - open) : 0;
}

void keepFreedMemoryForReuse() {
    // A picture is 219 kB: served from the heap, not mapped one by one, and each thread's heap
    // trimmed only past the few pictures it holds at once.
    constexpr int MappedFrom = 4 << 20;
    constexpr int TrimmedPast = 4 << 20;
    (void)mallopt(M_MMAP_THRESHOLD, MappedFrom);
    (void)mallopt(M_TRIM_THRESHOLD, TrimmedPast);
}

}  // namespace velmoria
