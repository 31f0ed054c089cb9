// Feeds arbitrary bytes through the photo rule, the unpacking and the scaling, as the driver
// calls them on a file's bytes: isSavedPhoto, then, where it says yes, the picture made by each
// kind of our scaling this processor runs, which must be the library's (cv::resize) byte for
// byte. No file is needed: the photo module reads bytes, wherever they come from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <vector>

#include "app/bicubic.h"
#include "app/picture.h"
#include "photo/saved_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cv::setNumThreads(0);
        return true;
    }();
    (void)quiet;
    static std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    // A file the tool reads is shorter than 4 GiB (MappedFile refuses longer ones).
    if (size > UINT32_MAX) return 0;
    const velmoria::FileBytes file{data, static_cast<std::uint32_t>(size)};
    std::uint32_t pixelOffset = 0;
    if (!velmoria::isSavedPhoto(file, pixelOffset)) return 0;
    velmoria::unpackPhoto(file, pixelOffset, buffer.data());
    using Kind = velmoria::Bicubic::Kind;
    velmoria::Picture library{velmoria::Bicubic(Kind::Library)};
    const std::vector<std::uint8_t> expected = library.of(file, pixelOffset);
    for (const Kind kind : {Kind::Sse2, Kind::Avx2}) {
        if (!velmoria::Bicubic::runs(kind)) continue;
        velmoria::Picture ours{velmoria::Bicubic(kind)};
        if (ours.of(file, pixelOffset) != expected) std::abort();
    }
    return 0;
}
