#pragma once

#include <cstdint>

#include "photo/saved_photo.h"

namespace velmoria {

constexpr int TargetWidth = 320;
constexpr int TargetHeight = 228;
constexpr std::uint32_t TargetRowBytes = TargetWidth * PhotoChannels;

// The library's bicubic scaling (cv::resize with INTER_CUBIC, 8-bit, three channels) of a photo's
// PhotoWidth x PhotoHeight pixels to TargetWidth x TargetHeight, computed the way the library
// computes it, byte for byte: its fixed-point coefficients, its integer horizontal pass, its
// vertical pass in single precision (multiplied and added in its order, rounded to the nearest
// even, saturated), its replicated border. The source is in the file's red, green, blue order;
// the target is in blue, green, red, as the library's BMP encoder takes it. Our kinds allocate
// nothing; no kind has shared mutable state: any number of threads scale at once.
class Bicubic {
  public:
    enum class Kind {
        Library,  // cv::resize itself, after the library's own channel swap
        Sse2,     // our passes, the horizontal one in scalar code, the vertical one in SSE2
        Avx2,     // our passes vectorised with AVX2
    };

    // The fastest kind this processor runs whose pictures are the library's: at the first call
    // it scales a few test pictures both ways and falls back to Library where any byte differs.
    static Kind chosen();
    // Whether this processor can run kind at all.
    static bool runs(Kind kind);

    explicit Bicubic(Kind kind) : kind_(kind) {}

    // Scales the PhotoBytes at rgb (rows of PhotoWidth pixels, top first) into target, whose rows
    // are targetStride bytes apart and which may be read back only once this returns. A negative
    // stride writes the rows bottom up, as a BMP file holds them.
    void scale(const std::uint8_t* rgb, std::uint8_t* target, std::ptrdiff_t targetStride) const;

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace velmoria
