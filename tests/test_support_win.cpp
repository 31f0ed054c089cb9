/*
 * Windows side of the test helpers: sets and reads file times, counts the process's open handles
 * and adds a photo with a non-ASCII name. File times cross between FILETIME ticks and FileClock's
 * Unix seconds plus nanoseconds, using the same two constants in both directions. Each function
 * that opens a file closes its handle before returning or throwing, so it adds nothing to a later
 * handle count.
 */
#include <windows.h>

#include <stdexcept>

#include "test_support.h"

namespace velmoria::testing {

namespace {

constexpr std::int64_t TicksPerSecond = 10000000;  // 100 ns ticks since 1601
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

FileClock fromFileTime(const FILETIME& time) {
    const std::uint64_t ticks = std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
    // For example, 116444736000000015 ticks give second 0 and 1500 ns.
    return {static_cast<std::int64_t>(ticks / TicksPerSecond) - SecondsFrom1601To1970,
            static_cast<std::uint32_t>(ticks % TicksPerSecond) * 100};
}

}  // namespace

void setModificationTime(const std::string& path, const FileClock& time) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Division drops anything finer than a tick: 1234 ns becomes 12 ticks and reads back as 1200.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.seconds + SecondsFrom1601To1970) * TicksPerSecond +
        time.nanoseconds / 100;
    FILETIME written = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &written);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!set) throw std::runtime_error("cannot set the time of " + path);
}

std::vector<FileClock> datingTimes(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    FILETIME created = {};
    FILETIME written = {};
    const bool got = GetFileTime(file, &created, nullptr, &written);
    CloseHandle(file);
    if (!got) return {};
    // Modification time comes first, creation time second; an empty list means the file could not
    // be opened or read.
    return {fromFileTime(written), fromFileTime(created)};
}

int openHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
        return static_cast<int>(count);
    }
    // Wine counts none: the handles are counted one by one instead. Handle values are multiples
    // of four, and a test process holds far fewer than this range allows.
    constexpr std::uintptr_t HighestProbed = 0x4000;
    int probed = 0;
    // Tries 4096 values, 4 to 0x4000; only open handles yield their flags.
    for (std::uintptr_t value = 4; value <= HighestProbed; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++probed;
    }
    return probed;
}

void addPlatformEntries(const TempDir& dir, std::vector<std::pair<std::string, Bytes>>& photos,
                        std::set<std::string>&) {
    const std::string name = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xC3\xBC";  // "фото ü"
    writeFile(dir.path().string() + "\\" + name, patternPhoto(4));
    // The listed bytes must equal those written above.
    photos.push_back({name, patternPhoto(4)});
}

}  // namespace velmoria::testing
