#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "photo/saved_photo.h"

namespace velmoria {

constexpr int TargetWidth = 320;
constexpr int TargetHeight = 228;

// A photo's picture: unpacked into the run's one photo buffer, scaled bicubically to
// TargetWidth x TargetHeight and encoded as a BMP file's bytes. Made once a run; the library's
// failures (no memory) are thrown as cv::Exception or std::bad_alloc.
class Picture {
  public:
    Picture();
    // The source header views this object's own buffer.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The BMP bytes of the photo in file, whose pixels start at pixelOffset; valid until the next
    // call.
    const std::vector<std::uint8_t>& of(FileBytes file, std::uint32_t pixelOffset);

  private:
    std::vector<std::uint8_t> buffer_;  // the photo buffer, in blue, green, red order
    cv::Mat source_;                    // the header over it
    cv::Mat target_;
    std::vector<std::uint8_t> encoded_;
};

}  // namespace velmoria
