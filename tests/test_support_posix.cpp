/*
 * Counts this process's open descriptors through /proc/self/fd, including the one the listing
 * itself holds.
 */
#include <filesystem>

#include "test_support.h"

namespace velmoria::testing {

int openHandleCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace velmoria::testing
