#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Skips the test for want of something it needs (FUSE, a tmpfs, root, a PID namespace), but
// fails it where VELMORIA_REQUIRE_ALL_TESTS is set, as scripts/check sets it: there everything
// the tests need is installed, and a skip would hide a test that guards nothing.
#define VELMORIA_SKIP_WITHOUT(reason)                                      \
    do {                                                                   \
        if (std::getenv("VELMORIA_REQUIRE_ALL_TESTS")) FAIL() << (reason); \
        GTEST_SKIP() << (reason);                                          \
    } while (false)

namespace velmoria::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

// A saved-photo file whose pixel (x, y) has the colour pixel(x, y) gives, as red, green, blue.
template <typename Pixel>
Bytes savedPhoto(Pixel pixel) {
    Bytes bytes(228 + 256 * 256 * 3, 0);
    bytes[0] = 0xE4;
    bytes[2] = 0x03;
    std::size_t at = 228;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto [red, green, blue] = pixel(x, y);
            bytes[at++] = red;
            bytes[at++] = green;
            bytes[at++] = blue;
        }
    }
    return bytes;
}

// The blocks of a report (the banner taken off), each ended by an empty line, in any order: the
// listing's order is the system's. lineEnd is "\n", or "\r\n" on Windows.
std::multiset<std::string> reportBlocks(const std::string& report, const std::string& lineEnd);

// A photo with a different, busy picture for every seed.
Bytes patternPhoto(int seed);

// A file's time as seconds since 1970 and the nanoseconds past them.
struct FileClock {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const FileClock& other) const {
        return seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
};

// Sets the file's modification time (to the 100 ns that Windows keeps).
void setModificationTime(const std::string& path, const FileClock& time);

// The times a file manager dates the file by: its modification time, and on Windows its creation
// time too (Explorer's Date).
std::vector<FileClock> datingTimes(const std::string& path);

// Adds to dir the entries that only this platform has (links, FIFOs, names that only it
// allows): each photo among them, with the bytes its picture is made of, to photos, and the name
// of everything else to others.
void addPlatformEntries(const TempDir& dir, std::vector<std::pair<std::string, Bytes>>& photos,
                        std::set<std::string>& others);

// The number of descriptors (handles on Windows) this process has open, or -1 where the
// platform does not tell. Under Wine, which reports none, the handles are counted one by one.
int openHandleCount();

}  // namespace velmoria::testing
