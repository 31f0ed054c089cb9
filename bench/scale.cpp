// Scales COUNT photos of noise with one kind of the bicubic scaling, for callgrind's count of
// instructions (bench/scale_instructions.sh): velmoria-scale library|sse2|avx2 COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "app/bicubic.h"

int main(int argc, char** argv) {
    using velmoria::Bicubic;
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s library|sse2|avx2 COUNT\n", argv[0]);
        return 2;
    }
    const Bicubic::Kind kind = std::strcmp(argv[1], "avx2") == 0   ? Bicubic::Kind::Avx2
                               : std::strcmp(argv[1], "sse2") == 0 ? Bicubic::Kind::Sse2
                                                                   : Bicubic::Kind::Library;
    if (!Bicubic::runs(kind)) {
        (void)std::fprintf(stderr, "this processor does not run %s\n", argv[1]);
        return 1;
    }
    cv::setNumThreads(0);
    std::vector<std::uint8_t> photo(velmoria::PhotoBytes);
    std::mt19937 random(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same photos every run
    for (auto& byte : photo) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> picture(std::size_t{velmoria::TargetRowBytes} *
                                      velmoria::TargetHeight);
    const Bicubic scaler(kind);
    const long count = std::strtol(argv[2], nullptr, 10);
    unsigned sum = 0;
    for (long i = 0; i < count; ++i) {
        photo[static_cast<std::size_t>(i) % photo.size()] ^= 1;
        scaler.scale(photo.data(), picture.data(), velmoria::TargetRowBytes);
        sum += picture[static_cast<std::size_t>(i) % picture.size()];
    }
    (void)std::printf("%u\n", sum);  // the pictures are used, so that nothing is left out
    return 0;
}
