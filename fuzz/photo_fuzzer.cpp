// Feeds arbitrary bytes through the photo rule and the unpacking, as the driver calls them on a
// file's bytes: isSavedPhoto, then unpackPhoto where it says yes. No file is needed: the photo
// module reads bytes, wherever they come from.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "photo/saved_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    // A file the tool reads is shorter than 4 GiB (MappedFile refuses longer ones).
    if (size > UINT32_MAX) return 0;
    const velmoria::FileBytes file{data, static_cast<std::uint32_t>(size)};
    std::uint32_t pixelOffset = 0;
    if (velmoria::isSavedPhoto(file, pixelOffset)) {
        velmoria::unpackPhoto(file, pixelOffset, buffer.data());
    }
    return 0;
}
