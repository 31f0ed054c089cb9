#include "photo/saved_photo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace velmoria {
namespace {

using testing::Bytes;

constexpr std::uint32_t FullLength = 228 + PhotoBytes;

// A saved photo whose every pixel byte is non-zero and differs from its neighbours, followed by
// `extra` bytes of trailing junk.
Bytes photoFile(std::size_t extra = 0) {
    Bytes bytes(FullLength + extra, 0x5A);
    bytes[0] = 0xE4;
    bytes[1] = 0x00;
    bytes[2] = 0x03;
    bytes[3] = 0x00;
    for (std::uint32_t i = 228; i < FullLength; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 253 + 1);
    }
    return bytes;
}

// The buffer a file of the given length must give: the file holds each pixel as red, green and
// blue from byte 228 on, the buffer as blue, green and red, OpenCV's order; what the file lacks
// is 0.
Bytes expectedBuffer(const Bytes& file) {
    const auto byteAt = [&file](std::size_t at) { return at < file.size() ? file[at] : 0; };
    Bytes buffer(PhotoBytes, 0);
    for (std::size_t pixel = 0; pixel < std::size_t{PhotoWidth} * PhotoHeight; ++pixel) {
        const std::size_t red = 228 + 3 * pixel;
        buffer[3 * pixel] = byteAt(red + 2);
        buffer[3 * pixel + 1] = byteAt(red + 1);
        buffer[3 * pixel + 2] = byteAt(red);
    }
    return buffer;
}

struct Case {
    std::string name;
    Bytes bytes;
    bool isPhoto;
};

Bytes prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::vector<Case> cases() {
    const Bytes full = photoFile();
    Bytes wrongSecondByte = full;
    wrongSecondByte[1] = 0x01;
    Bytes wrongLastByte = full;
    wrongLastByte[3] = 0x01;
    Bytes bitmap = full;
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    return {
        {"full", full, true},
        {"longer", photoFile(5000), true},
        {"one byte short", prefix(full, FullLength - 1), true},
        {"first red only", prefix(full, 229), true},
        {"header only", prefix(full, 228), true},
        {"three header bytes", {0xE4, 0x00, 0x03}, true},
        {"two bytes", {0xE4, 0x00}, false},
        {"one byte", {0xE4}, false},
        {"E4 01 03 00", wrongSecondByte, false},
        {"E4 00 03 01", wrongLastByte, false},
        {"bitmap", bitmap, false},
    };
}

TEST(SavedPhotoTest, RecognisesAndUnpacksByHeaderAndLength) {
    // One buffer for all cases, as the converter reuses it: nothing may survive between photos.
    Bytes buffer(PhotoBytes, 0xEE);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const FileBytes file{c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())};
        std::uint32_t pixelOffset = 12345;
        EXPECT_EQ(isSavedPhoto(file, pixelOffset), c.isPhoto);
        // A photo's pixels start at byte 228; for any file, the offset given is its first byte.
        if (c.isPhoto) {
            EXPECT_EQ(pixelOffset, 228u);
        }
        EXPECT_EQ(pixelOffset, c.bytes[0]);
        if (!c.isPhoto) continue;
        unpackPhoto(file, pixelOffset, buffer.data());
        ASSERT_EQ(buffer, expectedBuffer(c.bytes));
    }
}

TEST(SavedPhotoTest, LengthCasesGiveTheDocumentedPixels) {
    // The table above states the rule; these pin down what it means at the edges.
    Bytes buffer(PhotoBytes);
    const Bytes full = photoFile();
    const auto unpack = [&](const Bytes& bytes) {
        const FileBytes file{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        std::uint32_t pixelOffset = 0;
        EXPECT_TRUE(isSavedPhoto(file, pixelOffset));
        unpackPhoto(file, pixelOffset, buffer.data());
    };

    unpack(prefix(full, 229));
    EXPECT_EQ(buffer[2], full[228]);  // red of the first pixel
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), PhotoBytes - 1);

    unpack(full);
    EXPECT_EQ(buffer[PhotoBytes - 3], full[FullLength - 1]);  // blue
    EXPECT_EQ(buffer[PhotoBytes - 2], full[FullLength - 2]);  // green
    EXPECT_EQ(buffer[PhotoBytes - 1], full[FullLength - 3]);  // red

    unpack(prefix(full, FullLength - 1));
    EXPECT_EQ(buffer[PhotoBytes - 3], 0);
    EXPECT_EQ(buffer[PhotoBytes - 2], full[FullLength - 2]);
    EXPECT_EQ(buffer[PhotoBytes - 1], full[FullLength - 3]);
}

}  // namespace
}  // namespace velmoria
