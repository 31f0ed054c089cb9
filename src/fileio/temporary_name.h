#pragma once

#include <cstdint>
#include <string>

// The temporary names WholeFileWriter writes under, for both platforms.
namespace velmoria {

// How many fresh names a writer tries before it gives up: a clash is all but impossible, so
// running out means something else is wrong.
constexpr int TemporaryAttempts = 100;

// Sets name to a fresh temporary name in the folder, one that no other run picks: process ids
// alone repeat across PID namespaces and reboots.
void temporaryName(const std::string& directory, std::string& name);

// 64 bits from the system's random source (temporary_name_posix.cpp, temporary_name_win.cpp).
std::uint64_t randomBits();

}  // namespace velmoria
