#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace velmoria::testing {

void setModificationTime(const std::string& path, const FileClock& time) {
    const timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

std::vector<FileClock> datingTimes(const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) return {};
    return {{static_cast<std::int64_t>(status.st_mtim.tv_sec),
             static_cast<std::uint32_t>(status.st_mtim.tv_nsec)}};
}

int openHandleCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace velmoria::testing
