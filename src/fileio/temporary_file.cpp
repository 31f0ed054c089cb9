/*
 * Makes and recognises temporary names: random bits or a target's hash go through one formatter,
 * whose pattern isTemporaryName() repeats, so the two must change together.
 */
#include "fileio/temporary_file.h"

#include <algorithm>
#include <cstdio>

#include "fileio/name_hash.h"

namespace velmoria {

namespace {

// A temporary name that carries the 64 bits given.
std::string temporaryNameOf(std::uint64_t bits) {
    // Sixteen digits and the terminating null; zero padding fixes the length, so 255 gives
    // 00000000000000ff.
    char hex[17];
    (void)std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return std::string(".velmoria-photos-").append(hex).append(".tmp");
}

}  // namespace

void temporaryName(std::string& name) { name = temporaryNameOf(randomBits()); }

std::string outOfTheWayName(std::string_view target) { return temporaryNameOf(nameHash(target)); }

bool isTemporaryName(std::string_view name) {
    constexpr std::size_t Prefix = sizeof ".velmoria-photos-" - 1;
    constexpr std::size_t Hex = 16;
    // The size, 17 + 16 + 4 = 37, is tested first, which keeps the later offsets in range.
    return name.size() == Prefix + Hex + 4 && name.compare(0, Prefix, ".velmoria-photos-") == 0 &&
           name.compare(Prefix + Hex, 4, ".tmp") == 0 &&
           std::all_of(name.begin() + Prefix, name.begin() + Prefix + Hex,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace velmoria
