/*
 * Converts between seconds with nanoseconds since 1970 and Windows' tick count, split into two
 * 32-bit halves.
 */
#pragma once

#include <windows.h>

#include <cstdint>

#include "fileio/entry_status.h"

// FileTime in Windows' own form: 100 ns ticks since 1601.
namespace velmoria::filetime {

constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

inline FileTime fromWindows(const FILETIME& time) {
    const std::uint64_t ticks = std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
    // The remainder is never negative: half a second before 1970 becomes -1 seconds and 500000000
    // nanoseconds.
    return {static_cast<std::int64_t>(ticks / TicksPerSecond) - SecondsFrom1601To1970,
            static_cast<std::uint32_t>(ticks % TicksPerSecond) * 100, true};
}

// False for a time before 1601, which Windows cannot hold.
inline bool toWindows(const FileTime& time, FILETIME& windows) {
    // Keeps the sum below from going negative before its cast to unsigned.
    if (!time.known || time.seconds < -SecondsFrom1601To1970) return false;
    // Division drops what is finer than a tick: 150 ns becomes one tick, read back as 100 ns.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.seconds + SecondsFrom1601To1970) * TicksPerSecond +
        time.nanoseconds / 100;
    windows.dwLowDateTime = static_cast<DWORD>(ticks);
    windows.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

}  // namespace velmoria::filetime
