#include "app/picture.h"

#include <algorithm>
#include <new>
#include <utility>

#include "photo/saved_photo.h"

namespace velmoria {

namespace {

void putWord(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The library's BMP header for 24-bit pixels: no palette, no compression, the image's size and
// resolution left 0.
void writeHeader(std::uint8_t* at) {
    std::fill(at, at + BmpHeaderBytes, std::uint8_t{0});
    at[0] = 'B';
    at[1] = 'M';
    putWord(at + 2, PictureFileBytes, 4);
    putWord(at + 10, BmpHeaderBytes, 4);
    putWord(at + 14, 40, 4);  // the size of the bitmap header that follows the file header
    putWord(at + 18, TargetWidth, 4);
    putWord(at + 22, TargetHeight, 4);
    putWord(at + 26, 1, 2);   // planes
    putWord(at + 28, 24, 2);  // bits a pixel
}

static_assert(TargetRowBytes % 4 == 0, "BMP rows need no padding at this width");

}  // namespace

std::vector<std::uint8_t> Picture::of(FileBytes file, std::uint32_t pixelOffset) {
    // A whole photo is scaled straight from the file's bytes; a photo cut short is unpacked
    // first, its missing pixels black, and given back the file's channel order.
    const std::uint8_t* rgb = file.data + pixelOffset;
    if (PhotoBytes > file.size || pixelOffset > file.size - PhotoBytes) {
        buffer_.resize(PhotoBytes);
        unpackPhoto(file, pixelOffset, buffer_.data());
        for (std::uint32_t i = 0; i < PhotoBytes; i += PhotoChannels) {
            std::swap(buffer_[i], buffer_[i + 2]);
        }
        rgb = buffer_.data();
    }
    std::vector<std::uint8_t> bytes = buffers_ ? buffers_->take() : std::vector<std::uint8_t>();
    bytes.resize(PictureFileBytes);  // every byte written below
    writeHeader(bytes.data());
    // The rows bottom up: the top row last.
    std::uint8_t* topRow =
        bytes.data() + BmpHeaderBytes + std::size_t{TargetRowBytes} * (TargetHeight - 1);
    scaler_.scale(rgb, topRow, -static_cast<std::ptrdiff_t>(TargetRowBytes));
    return bytes;
}

std::vector<std::uint8_t> PictureBuffers::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void PictureBuffers::giveBack(std::vector<std::uint8_t> buffer) {
    if (buffer.capacity() < PictureFileBytes) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        free_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
        // No room to keep it: it is freed, and the next picture gets a new one.
    }
}

}  // namespace velmoria
