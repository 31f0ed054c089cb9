/*
 * Builds a temporary file's path from a directory, a fixed prefix and 64 random bits in hex.
 */
#include "fileio/temporary_name.h"

#include <cstdio>

#include "fileio/platform.h"

namespace velmoria {

void temporaryName(const std::string& directory, std::string& name) {
    // Sixteen digits hold any 64-bit value, zero-padded, plus the terminating null.
    char hex[17];
    (void)std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(randomBits()));
    name.assign(directory)
        .append(PathSeparator)
        .append(".velmoria-photos-")
        .append(hex)
        .append(".tmp");
}

WholeFileWriter::WholeFileWriter(const std::string& directory) : directory_(directory) {}

}  // namespace velmoria
