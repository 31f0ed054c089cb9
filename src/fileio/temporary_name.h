#pragma once

#include <cstdint>
#include <string>

// The temporary names WholeFileWriter writes under, for both platforms.
namespace velmoria {

// Sets name to a fresh temporary name in the folder, one that no other run picks: process ids
// alone repeat across PID namespaces and reboots.
void temporaryName(const std::string& directory, std::string& name);

// 64 bits from the system's random source; each platform's file provides it.
std::uint64_t randomBits();

}  // namespace velmoria
