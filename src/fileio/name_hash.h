#pragma once

#include <cstdint>
#include <string_view>

namespace velmoria {

// FNV-1a over a name's bytes. Fixed for good: the out-of-the-way names that runs of every
// version leave in folders are made from it (outOfTheWayName).
constexpr std::uint64_t nameHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

}  // namespace velmoria
