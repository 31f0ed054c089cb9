#include "fileio/temporary_file.h"

#include <algorithm>
#include <cstdio>

namespace velmoria {

void temporaryName(std::string& name) {
    char hex[17];
    (void)std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(randomBits()));
    name.assign(".velmoria-photos-").append(hex).append(".tmp");
}

std::string outOfTheWayName(std::string_view target) {
    // FNV-1a: fixed for good, since a run must find what an earlier one, of any version, left.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : target) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    char hex[17];
    (void)std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(".velmoria-photos-").append(hex).append(".tmp");
}

bool isTemporaryName(std::string_view name) {
    constexpr std::size_t Prefix = sizeof ".velmoria-photos-" - 1;
    constexpr std::size_t Hex = 16;
    return name.size() == Prefix + Hex + 4 && name.compare(0, Prefix, ".velmoria-photos-") == 0 &&
           name.compare(Prefix + Hex, 4, ".tmp") == 0 &&
           std::all_of(name.begin() + Prefix, name.begin() + Prefix + Hex,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace velmoria
