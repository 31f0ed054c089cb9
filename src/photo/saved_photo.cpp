#include "photo/saved_photo.h"

#include <algorithm>
#include <cstring>

namespace velmoria {

namespace {

// Tells the optimiser what the code has established, so that it can drop tests of it.
#if defined(_MSC_VER)
#define VELMORIA_ASSUME(condition) __assume(condition)
#else
#define VELMORIA_ASSUME(condition)                 \
    do {                                           \
        if (!(condition)) __builtin_unreachable(); \
    } while (false)
#endif

// The byte at index, or 0 past the end.
inline std::uint8_t byteAt(FileBytes file, std::uint32_t index) {
    return index < file.size ? file.data[index] : std::uint8_t{0};
}

// The byte at an index that the caller has shown to lie below size, file.size. The read is
// bounds-tested; the hint lets the compiler drop the test.
inline std::uint8_t byteWithin(FileBytes file, std::uint32_t index, std::uint32_t size) {
    VELMORIA_ASSUME(index < size);
    return byteAt(file, index);
}

// The whole pixels from begin up to end, which lie within the file, four a step. The stores go
// through a restrict-qualified buffer, which cannot alias the file object, so the compiler keeps
// the file's size and view in registers.
void reverseWholePixels(FileBytes file, std::uint32_t begin, std::uint32_t end,
                        std::uint8_t* __restrict out) {
    const std::uint32_t size = file.size;
    std::uint32_t at = begin;
    for (; end - at >= 12; at += 12, out += 12) {
        out[0] = byteWithin(file, at + 2, size);
        out[1] = byteWithin(file, at + 1, size);
        out[2] = byteWithin(file, at, size);
        out[3] = byteWithin(file, at + 5, size);
        out[4] = byteWithin(file, at + 4, size);
        out[5] = byteWithin(file, at + 3, size);
        out[6] = byteWithin(file, at + 8, size);
        out[7] = byteWithin(file, at + 7, size);
        out[8] = byteWithin(file, at + 6, size);
        out[9] = byteWithin(file, at + 11, size);
        out[10] = byteWithin(file, at + 10, size);
        out[11] = byteWithin(file, at + 9, size);
    }
    for (; end - at >= 3; at += 3, out += 3) {
        out[0] = byteWithin(file, at + 2, size);
        out[1] = byteWithin(file, at + 1, size);
        out[2] = byteWithin(file, at, size);
    }
}

}  // namespace

bool startsAsSavedPhoto(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) word |= std::uint32_t{bytes[i]} << (8 * i);
    return word == PhotoHeaderWord;
}

bool isSavedPhoto(FileBytes file, std::uint32_t& pixelOffset) {
    pixelOffset = byteAt(file, 0);
    return startsAsSavedPhoto(file.data, file.size);
}

void unpackPhoto(FileBytes file, std::uint32_t pixelOffset, std::uint8_t* buffer) {
    // Compared as unsigned 32-bit values: a sum that wraps only makes the end smaller.
    const std::uint32_t end = std::min(pixelOffset + PhotoBytes, file.size);
    std::uint32_t supplied = 0;  // bytes of the buffer the file fills
    if (pixelOffset < end) {
        const std::uint32_t whole = (end - pixelOffset) / 3 * 3;
        reverseWholePixels(file, pixelOffset, pixelOffset + whole, buffer);
        supplied = whole;
        if (whole < end - pixelOffset) {
            // A last pixel the file supplies only in part: the reads past the end give 0.
            const std::uint32_t position = pixelOffset + whole;
            buffer[whole + 2] = byteAt(file, position);
            buffer[whole + 1] = byteAt(file, position + 1);
            buffer[whole] = byteAt(file, position + 2);
            supplied += 3;
        }
    }
    // What the file did not supply is black, and nothing of an earlier photo survives.
    std::memset(buffer + supplied, 0, PhotoBytes - supplied);
}

}  // namespace velmoria
