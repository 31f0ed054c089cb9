#pragma once

#include <cstddef>
#include <cstdint>

// The game's saved-photo file: a little-endian header word, 224 bytes we do not examine, then
// 256 x 256 pixels of red, green, blue from the top row down; anything after them is ignored.
namespace velmoria {

constexpr std::uint32_t PhotoWidth = 256;
constexpr std::uint32_t PhotoHeight = 256;
constexpr std::uint32_t PhotoChannels = 3;
constexpr std::uint32_t PhotoBytes = PhotoWidth * PhotoHeight * PhotoChannels;
// The header word: the header's length, 228, plus PhotoBytes.
constexpr std::uint32_t PhotoHeaderWord = 0x000300E4;

// All that is read of a saved photo: its header and its pixels.
constexpr std::uint32_t SavedPhotoFileBytes = 228 + PhotoBytes;

// A file's bytes as the photo rule reads them: size bytes at data (a mapped view or a copy).
struct FileBytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// What counts as a saved photo, decided here alone: its first four bytes (missing ones read as
// 0) form PhotoHeaderWord. The clean-up of temporary files asks it too, so that nothing the rule
// takes for a photo is ever removed.
bool startsAsSavedPhoto(const std::uint8_t* bytes, std::size_t size);

// startsAsSavedPhoto for the file's bytes. Stores the pixel offset (byte 0) either way.
bool isSavedPhoto(FileBytes file, std::uint32_t& pixelOffset);

// Fills the PhotoBytes of buffer with the picture in blue, green, red order, rows and pixels as
// in the file; whatever the file does not supply is black.
void unpackPhoto(FileBytes file, std::uint32_t pixelOffset, std::uint8_t* buffer);

}  // namespace velmoria
