/*
 * Gives tests their temporary folders, whole-file reading and writing, made-up photos and the
 * splitting of a report into blocks. Trouble with a folder or file is thrown as an exception,
 * except during a TempDir's cleanup, where it is ignored.
 */
#include "test_support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <tuple>

namespace velmoria::testing {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("velmoria-test-" + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt and never to a shared folder.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave folders without write permission behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // The error_code form does not throw, as a destructor must not.
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the bytes as they are, whitespace included.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts after each empty line: "a\n\nb\n\n" gives "a\n\n" and "b\n\n". A tail without an empty line
// becomes a block as it stands, since substr stops at the end of the text. Equal blocks are all
// kept, so a photo reported twice does not pass for one.
std::multiset<std::string> reportBlocks(const std::string& report, const std::string& lineEnd) {
    const std::string emptyLine = lineEnd + lineEnd;
    std::multiset<std::string> result;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find(emptyLine, at);
        if (end == std::string::npos) end = report.size();
        result.insert(report.substr(at, end + emptyLine.size() - at));
        at = end + emptyLine.size();
    }
    return result;
}

// The casts keep each colour modulo 256: for seed 1, pixel (100, 0) has red 700 + 31 = 731, stored
// as 219, green 101 and blue 5.
Bytes patternPhoto(int seed) {
    return savedPhoto([seed](int x, int y) {
        return std::make_tuple(static_cast<std::uint8_t>(x * 7 + seed * 31),
                               static_cast<std::uint8_t>((x ^ y) + seed),
                               static_cast<std::uint8_t>(y * 3 + (x * y) / 17 + seed * 5));
    });
}

}  // namespace velmoria::testing
