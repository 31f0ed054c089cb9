#include "photo/saved_photo.h"

#include <algorithm>
#include <cstring>

namespace velmoria {

bool isSavedPhoto(const MappedFile& file, std::uint32_t& pixelOffset) {
    const std::uint32_t word = std::uint32_t{file[0]} | std::uint32_t{file[1]} << 8 |
                               std::uint32_t{file[2]} << 16 | std::uint32_t{file[3]} << 24;
    pixelOffset = file[0];
    return word == PhotoHeaderWord;
}

void unpackPhoto(const MappedFile& file, std::uint32_t pixelOffset, std::uint8_t* buffer) {
    std::memset(buffer, 0, PhotoBytes);
    // position - pixelOffset stays below PhotoBytes, a multiple of 3, so every write is in the
    // buffer; a sum that wraps only ends the loop sooner.
    const std::uint32_t end = std::min(pixelOffset + PhotoBytes, file.size());
    for (std::uint32_t position = pixelOffset; position < end; position += 3) {
        std::uint8_t* pixel = buffer + (position - pixelOffset);
        pixel[2] = file[position];
        pixel[1] = file[position + 1];
        pixel[0] = file[position + 2];
    }
}

}  // namespace velmoria
