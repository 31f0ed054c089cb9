#pragma once

#include <cstdint>
#include <vector>

#include "app/bicubic.h"
#include "photo/saved_photo.h"

namespace velmoria {

// The bytes of a BMP file of TargetWidth x TargetHeight pixels, as the library's BMP encoder
// writes it: its 54-byte header, then the rows bottom up.
constexpr std::uint32_t BmpHeaderBytes = 54;
constexpr std::uint32_t PictureFileBytes = BmpHeaderBytes + TargetRowBytes * TargetHeight;

// A photo's picture: scaled bicubically to TargetWidth x TargetHeight and encoded as a BMP
// file's bytes. One a thread: it keeps a buffer for photos cut short.
class Picture {
  public:
    explicit Picture(Bicubic scaler = Bicubic(Bicubic::chosen())) : scaler_(scaler) {}

    // The BMP bytes of the photo in file, whose pixels start at pixelOffset. The library's
    // failures (no memory) are thrown as cv::Exception or std::bad_alloc.
    std::vector<std::uint8_t> of(FileBytes file, std::uint32_t pixelOffset);

  private:
    Bicubic scaler_;
    std::vector<std::uint8_t> buffer_;  // a photo cut short, its missing pixels black
};

}  // namespace velmoria
