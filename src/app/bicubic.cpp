#include "app/bicubic.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace velmoria {

namespace {

constexpr int Channels = static_cast<int>(PhotoChannels);
constexpr int SourceWidth = static_cast<int>(PhotoWidth);
constexpr int SourceHeight = static_cast<int>(PhotoHeight);
constexpr int SourceRowBytes = SourceWidth * Channels;
constexpr int Width = static_cast<int>(TargetRowBytes);  // target bytes (values) in a row
// The library's fixed point: coefficients scaled by 2^11, so that a pixel is scaled by 2^22.
constexpr int CoefficientBits = 11;
constexpr float CoefficientScale = 1 << CoefficientBits;
// A source row with two pixels replicated on each side, as far as the taps reach, and room for
// the last 16-byte load.
constexpr int Pad = 2 * Channels;
constexpr int PaddedRowBytes = Pad + SourceRowBytes + Pad + 16;

// The library's cubic kernel (A = -0.75) at the fraction x, in single precision, in its order.
std::array<float, 4> cubicWeights(float x) {
    constexpr float A = -0.75f;
    std::array<float, 4> w{};
    w[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
    w[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
    w[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
    w[3] = 1.f - w[0] - w[1] - w[2];
    return w;
}

// The library's saturate_cast<short>(w * 2^11): rounded to the nearest, halves to even.
std::array<std::int16_t, 4> fixedWeights(float x) {
    const std::array<float, 4> w = cubicWeights(x);
    std::array<std::int16_t, 4> fixed{};
    for (int k = 0; k < 4; ++k) {
        const long rounded = std::lrint(w[k] * CoefficientScale);
        fixed[k] = static_cast<std::int16_t>(std::clamp<long>(rounded, INT16_MIN, INT16_MAX));
    }
    return fixed;
}

// Where a target pixel's four taps start and how they weigh: the library's mapping of the
// pixel's centre, (d + 0.5) * scale - 0.5 in double precision, then as a float.
struct Tap {
    int first;  // the source index of the first tap, one before the floor; may be off the edge
    std::array<std::int16_t, 4> weights;
};
Tap tapOf(int d, int source, int target) {
    const double scale = 1. / (static_cast<double>(target) / source);
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    const int floor = static_cast<int>(std::floor(f));
    f -= static_cast<float>(floor);
    return Tap{floor - 1, fixedWeights(f)};
}

// Everything the passes look up, computed once.
struct Tables {
    // Horizontal: for each target value (pixel and channel), where in a padded source row its
    // first tap is (the channel swapped from red, green, blue), and its weights.
    std::array<int, Width> start{};
    std::array<std::array<std::int16_t, 4>, Width> weights{};
    // Vertical: each target row's four source rows, clamped to the photo, and their weights.
    std::array<std::array<int, 4>, TargetHeight> rows{};
    std::array<std::array<std::int16_t, 4>, TargetHeight> rowWeights{};
    // For the vector horizontal pass, per four target values: the 16 padded source bytes from
    // where they start, spread into 16-bit pairs of taps (0, 1) and (2, 3) by a byte shuffle,
    // and their weights beside them for a multiply-add of pairs.
    static constexpr std::size_t Quads = Width / 4;
    std::array<int, Quads> quadStart{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, Quads> shuffle01{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, Quads> shuffle23{};
    alignas(16) std::array<std::array<std::int16_t, 8>, Quads> weights01{};
    alignas(16) std::array<std::array<std::int16_t, 8>, Quads> weights23{};
    bool quadsFit = true;  // every quad's taps within 16 bytes (true at these sizes)

    Tables() {
        for (int x = 0; x < TargetWidth; ++x) {
            const Tap tap = tapOf(x, SourceWidth, TargetWidth);
            for (int c = 0; c < Channels; ++c) {
                const int value = x * Channels + c;
                // The target is blue, green, red; the source red, green, blue.
                start[value] = Pad + tap.first * Channels + (Channels - 1 - c);
                weights[value] = tap.weights;
            }
        }
        for (int y = 0; y < TargetHeight; ++y) {
            const Tap tap = tapOf(y, SourceHeight, TargetHeight);
            for (int k = 0; k < 4; ++k) rows[y][k] = std::clamp(tap.first + k, 0, SourceHeight - 1);
            rowWeights[y] = tap.weights;
        }
        for (std::size_t q = 0; q < Quads; ++q) {
            int first = start[4 * q];
            int last = first;
            for (std::size_t i = 0; i < 4; ++i) {
                first = std::min(first, start[4 * q + i]);
                last = std::max(last, start[4 * q + i] + 3 * Channels);
            }
            quadStart[q] = first;
            quadsFit = quadsFit && last - first < 16;
            for (std::size_t i = 0; i < 4; ++i) {
                const int at = start[4 * q + i] - first;
                for (std::size_t pair = 0; pair < 2; ++pair) {
                    auto& shuffle = pair == 0 ? shuffle01[q] : shuffle23[q];
                    auto& weight = pair == 0 ? weights01[q] : weights23[q];
                    for (std::size_t j = 0; j < 2; ++j) {
                        const std::size_t tap = 2 * pair + j;
                        // The low byte is the tap's; the high byte is zero (0x80 clears).
                        shuffle[4 * i + 2 * j] =
                            static_cast<std::uint8_t>(at + static_cast<int>(tap) * Channels);
                        shuffle[4 * i + 2 * j + 1] = 0x80;
                        weight[2 * i + j] = weights[4 * q + i][tap];
                    }
                }
            }
        }
    }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

// One source row, padded: the edge pixels replicated twice on each side.
void padRow(const std::uint8_t* row, std::uint8_t* padded) {
    for (std::ptrdiff_t p = 0; p < 2; ++p) {
        std::memcpy(padded + p * Channels, row, Channels);
        std::memcpy(padded + Pad + SourceRowBytes + p * Channels, row + SourceRowBytes - Channels,
                    Channels);
    }
    std::memcpy(padded + Pad, row, SourceRowBytes);
    std::memset(padded + Pad + SourceRowBytes + Pad, 0, 16);
}

void horizontalScalar(const Tables& t, const std::uint8_t* padded, std::int32_t* out) {
    for (int v = 0; v < Width; ++v) {
        const std::uint8_t* s = padded + t.start[v];
        const std::array<std::int16_t, 4>& w = t.weights[v];
        constexpr std::ptrdiff_t Step = Channels;
        out[v] = s[0] * w[0] + s[Step] * w[1] + s[2 * Step] * w[2] + s[3 * Step] * w[3];
    }
}

// The library's vertical pass as its vector code computes it: in single precision, weights
// scaled by 2^-22, s0 * b0 + (s1 * b1 + (s2 * b2 + s3 * b3)), multiplied and added apart (its
// baseline code has no FMA), rounded to the nearest even, saturated to a byte. SSE2 is part of
// every x86-64 processor.
__m128i verticalFour(const std::int32_t* const rows[4], const __m128 beta[4], int v) {
    const auto at = [v](const std::int32_t* row) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + v)));
    };
    const __m128 p3 = _mm_mul_ps(at(rows[3]), beta[3]);
    const __m128 p2 = _mm_add_ps(_mm_mul_ps(at(rows[2]), beta[2]), p3);
    const __m128 p1 = _mm_add_ps(_mm_mul_ps(at(rows[1]), beta[1]), p2);
    return _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(at(rows[0]), beta[0]), p1));
}

void verticalSse2(const std::int32_t* const rows[4], const std::int16_t* beta, std::uint8_t* out) {
    constexpr float Scale = 1.f / (CoefficientScale * CoefficientScale);
    const __m128 b[4] = {_mm_set1_ps(static_cast<float>(beta[0]) * Scale),
                         _mm_set1_ps(static_cast<float>(beta[1]) * Scale),
                         _mm_set1_ps(static_cast<float>(beta[2]) * Scale),
                         _mm_set1_ps(static_cast<float>(beta[3]) * Scale)};
    for (int v = 0; v < Width; v += 16) {
        const __m128i ab = _mm_packs_epi32(verticalFour(rows, b, v), verticalFour(rows, b, v + 4));
        const __m128i cd =
            _mm_packs_epi32(verticalFour(rows, b, v + 8), verticalFour(rows, b, v + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), _mm_packus_epi16(ab, cd));
    }
}

// Lambdas take no target attribute of the function around them: the vector helpers are
// functions of their own.
#define VELMORIA_AVX2 __attribute__((target("avx2")))

VELMORIA_AVX2 __m256i load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

VELMORIA_AVX2 void horizontalAvx2(const Tables& t, const std::uint8_t* padded, std::int32_t* out) {
    for (std::size_t q = 0; q < Tables::Quads; q += 2) {
        const __m128i low =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + t.quadStart[q]));
        const __m128i high =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + t.quadStart[q + 1]));
        const __m256i bytes = _mm256_set_m128i(high, low);
        const __m256i taps01 = _mm256_shuffle_epi8(bytes, load256(t.shuffle01[q].data()));
        const __m256i taps23 = _mm256_shuffle_epi8(bytes, load256(t.shuffle23[q].data()));
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(taps01, load256(t.weights01[q].data())),
                             _mm256_madd_epi16(taps23, load256(t.weights23[q].data())));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * q), sum);
    }
}

// Eight values of the vertical pass.
VELMORIA_AVX2 __m256i verticalEight(const std::int32_t* const rows[4], const __m256 beta[4],
                                    int v) {
    const __m256 s0 = _mm256_cvtepi32_ps(load256(rows[0] + v));
    const __m256 s1 = _mm256_cvtepi32_ps(load256(rows[1] + v));
    const __m256 s2 = _mm256_cvtepi32_ps(load256(rows[2] + v));
    const __m256 s3 = _mm256_cvtepi32_ps(load256(rows[3] + v));
    // Multiplied and added apart, never fused: the library's baseline code has no FMA.
    const __m256 p3 = _mm256_mul_ps(s3, beta[3]);
    const __m256 p2 = _mm256_add_ps(_mm256_mul_ps(s2, beta[2]), p3);
    const __m256 p1 = _mm256_add_ps(_mm256_mul_ps(s1, beta[1]), p2);
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(s0, beta[0]), p1);
    return _mm256_cvtps_epi32(sum);  // to the nearest even, as the library's v_round
}

VELMORIA_AVX2 void verticalAvx2(const std::int32_t* const rows[4], const std::int16_t* beta,
                                std::uint8_t* out) {
    constexpr float Scale = 1.f / (CoefficientScale * CoefficientScale);
    const __m256 b[4] = {_mm256_set1_ps(static_cast<float>(beta[0]) * Scale),
                         _mm256_set1_ps(static_cast<float>(beta[1]) * Scale),
                         _mm256_set1_ps(static_cast<float>(beta[2]) * Scale),
                         _mm256_set1_ps(static_cast<float>(beta[3]) * Scale)};
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int v = 0; v < Width; v += 32) {
        const __m256i ab =
            _mm256_packs_epi32(verticalEight(rows, b, v), verticalEight(rows, b, v + 8));
        const __m256i cd =
            _mm256_packs_epi32(verticalEight(rows, b, v + 16), verticalEight(rows, b, v + 24));
        // The packs work within each 128-bit half; the permutation puts the values in order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + v), bytes);
    }
}

static_assert(Width % 32 == 0 && Tables::Quads % 2 == 0, "the vector passes take whole blocks");

// Our two passes, with the library's reuse of the horizontal rows: each target row needs four
// source rows, most of which the row before needed too, so a ring of four keeps them.
template <typename Horizontal, typename Vertical>
void scaleOurs(const std::uint8_t* rgb, std::uint8_t* target, std::ptrdiff_t stride,
               Horizontal horizontal, Vertical vertical) {
    const Tables& t = tables();
    alignas(32) std::int32_t ring[4][Width];
    int ringRow[4] = {-1, -1, -1, -1};
    alignas(16) std::uint8_t padded[PaddedRowBytes];
    for (int y = 0; y < TargetHeight; ++y) {
        const std::int32_t* rows[4];
        for (int k = 0; k < 4; ++k) {
            const int source = t.rows[y][k];
            const int slot = source % 4;  // four consecutive rows never share a slot
            if (ringRow[slot] != source) {
                padRow(rgb + static_cast<std::ptrdiff_t>(source) * SourceRowBytes, padded);
                horizontal(t, padded, ring[slot]);
                ringRow[slot] = source;
            }
            rows[k] = ring[slot];
        }
        vertical(rows, t.rowWeights[y].data(), target + y * stride);
    }
}

void scaleByLibrary(const std::uint8_t* rgb, std::uint8_t* target, std::ptrdiff_t stride) {
    const cv::Mat source(SourceHeight, SourceWidth, CV_8UC3, const_cast<std::uint8_t*>(rgb));
    cv::Mat bgr;
    cv::cvtColor(source, bgr, cv::COLOR_RGB2BGR);
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(TargetWidth, TargetHeight), 0, 0, cv::INTER_CUBIC);
    for (int y = 0; y < TargetHeight; ++y) {
        std::memcpy(target + y * stride, scaled.ptr(y), TargetRowBytes);
    }
}

// The check's pictures, in storage of the program's own rather than the heap, so that where
// memory runs short the check is never what fails: a photo's own work is.
struct CheckBuffers {
    std::array<std::uint8_t, PhotoBytes> photo;
    std::array<std::uint8_t, PhotoBytes> bgr;
    std::array<std::uint8_t, std::size_t{TargetRowBytes} * TargetHeight> ours;
    std::array<std::uint8_t, std::size_t{TargetRowBytes} * TargetHeight> library;
};
CheckBuffers check;

// A photo that reaches every corner of the arithmetic, in three bands of rows: random noise, the
// extremes (the ringing of a bright pixel beside dark ones saturates both ways), and a smooth
// gradient whose sums fall near the halves that rounding decides. One photo, scaled once each
// way: the check costs start-up about one library resize.
void makeTestPhoto(std::uint8_t* photo) {
    std::uint64_t state = 20261231;  // xorshift64: eight random bytes a step
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < PhotoBytes; ++i) {
        const std::uint32_t pixel = i / PhotoChannels;
        const std::uint32_t row = pixel / PhotoWidth;
        if (i % 8 == 0) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            bits = state;
        }
        const auto random = static_cast<std::uint8_t>(bits >> (8 * (i % 8)));
        switch (row * 3 / PhotoHeight) {
            case 0:
                photo[i] = random;
                break;
            case 1:
                photo[i] = (random & 1) != 0 ? 255 : 0;
                break;
            default:
                photo[i] =
                    static_cast<std::uint8_t>((pixel % PhotoWidth + row + i % PhotoChannels) / 2);
        }
    }
}

// The test photo and the library's picture of it, made at the first call.
const CheckBuffers& madeByLibrary() {
    static const bool made = [] {
        makeTestPhoto(check.photo.data());
        const cv::Mat source(SourceHeight, SourceWidth, CV_8UC3, check.photo.data());
        cv::Mat bgr(SourceHeight, SourceWidth, CV_8UC3, check.bgr.data());
        cv::Mat scaled(TargetHeight, TargetWidth, CV_8UC3, check.library.data());
        cv::cvtColor(source, bgr, cv::COLOR_RGB2BGR);
        cv::resize(bgr, scaled, scaled.size(), 0, 0, cv::INTER_CUBIC);
        return true;
    }();
    (void)made;
    return check;
}

bool agreesWithLibrary(Bicubic::Kind kind) {
    const CheckBuffers& reference = madeByLibrary();
    Bicubic(kind).scale(reference.photo.data(), check.ours.data(), TargetRowBytes);
    return check.ours == reference.library;
}

}  // namespace

bool Bicubic::runs(Kind kind) {
    switch (kind) {
        case Kind::Library:
        case Kind::Sse2:  // part of every x86-64 processor
            return true;
        case Kind::Avx2:
            return tables().quadsFit && __builtin_cpu_supports("avx2");
    }
    return false;
}

Bicubic::Kind Bicubic::chosen() {
    static const Kind kind = [] {
        for (const Kind candidate : {Kind::Avx2, Kind::Sse2}) {
            if (runs(candidate) && agreesWithLibrary(candidate)) return candidate;
        }
        return Kind::Library;
    }();
    return kind;
}

void Bicubic::scale(const std::uint8_t* rgb, std::uint8_t* target,
                    std::ptrdiff_t targetStride) const {
    switch (kind_) {
        case Kind::Library:
            scaleByLibrary(rgb, target, targetStride);
            return;
        case Kind::Sse2:
            scaleOurs(rgb, target, targetStride, horizontalScalar, verticalSse2);
            return;
        case Kind::Avx2:
            scaleOurs(rgb, target, targetStride, horizontalAvx2, verticalAvx2);
            return;
    }
}

}  // namespace velmoria
