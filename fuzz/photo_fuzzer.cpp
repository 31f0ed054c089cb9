// Feeds arbitrary files through the converter's reading path: MappedFile, isSavedPhoto and
// unpackPhoto, as the driver calls them.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/mapped_file.h"
#include "photo/saved_photo.h"

namespace {

// One scratch file for the whole fuzzing run, removed when it ends.
struct ScratchFile {
    std::string path;
    ScratchFile() {
        const char* folder = getenv("TMPDIR");
        path = std::string(folder != nullptr ? folder : "/tmp") + "/velmoria-fuzz-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) abort();
        close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    static std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);

    FILE* out = fopen(scratch.path.c_str(), "wb");
    if (out == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, out) != size) abort();
    if (fclose(out) != 0) abort();

    try {
        const velmoria::MappedFile file(scratch.path.c_str());
        std::uint32_t pixelOffset = 0;
        if (velmoria::isSavedPhoto(file, pixelOffset)) {
            velmoria::unpackPhoto(file, pixelOffset, buffer.data());
        }
    } catch (const velmoria::Exception&) {
        // An empty file cannot be mapped; the driver passes it over.
    }
    return 0;
}
