// Micro-benchmarks of the converter's own per-photo work: unpacking a mapped photo, and mapping
// and recognising one folder entry, through the held folder as the tool reaches it.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fileio/folder.h"
#include "fileio/mapped_file.h"
#include "photo/saved_photo.h"

namespace {

// A saved photo named "photo" in a scratch folder, held as the tool holds it; removed afterwards.
class PhotoFolder {
  public:
    // Builds the folder in steps that each need the one before. Any failure aborts, so no
    // benchmark runs on a missing or partly written photo.
    PhotoFolder() {
        const char* top = getenv("TMPDIR");
        // mkdtemp needs the six trailing X's and overwrites them in place, so path_ then holds the
        // real folder name that the destructor removes.
        path_ = std::string(top != nullptr ? top : "/tmp") + "/velmoria-bench-XXXXXX";
        if (mkdtemp(path_.data()) == nullptr) abort();
        // Zero-filled, so only two header bytes need setting: E4 00 03 00 reads as 0x000300E4
        // little-endian.
        std::vector<std::uint8_t> bytes(228 + velmoria::PhotoBytes);
        bytes[0] = 0xE4;
        bytes[2] = 0x03;
        for (std::size_t i = 228; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        FILE* out = std::fopen((path_ + "/photo").c_str(), "wb");
        // The fclose result counts too, since buffered bytes may reach the file only then.
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0) {
            abort();
        }
        std::string failure;
        folder_ = velmoria::Folder::open(path_, failure);
        if (!folder_) abort();
    }
    PhotoFolder(const PhotoFolder&) = delete;
    PhotoFolder& operator=(const PhotoFolder&) = delete;
    ~PhotoFolder() {
        // Members outlive the destructor's body, so the folder is released by hand before its
        // directory goes; rmdir takes only an empty one, hence the unlink first.
        folder_.reset();
        (void)unlink((path_ + "/photo").c_str());
        (void)rmdir(path_.c_str());
    }
    const velmoria::Folder& folder() const { return *folder_; }

  private:
    std::string path_;
    std::unique_ptr<velmoria::Folder> folder_;
};

void BM_UnpackPhoto(benchmark::State& state) {
    const PhotoFolder photo;
    // Mapped once, outside the timed loop, and declared after photo so that it is destroyed before
    // the folder is removed.
    const velmoria::MappedFile file(photo.folder(), "photo");
    const velmoria::FileBytes bytes{file.data(), file.size()};
    std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        velmoria::unpackPhoto(bytes, 228, buffer.data());
        // The pointer escapes here and ClobberMemory counts as reading what it points to, so the
        // unpacking's writes can't be dropped as unused.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Counts pixel bytes only, without the 228 before them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * velmoria::PhotoBytes);
}
BENCHMARK(BM_UnpackPhoto);

void BM_MapAndRecognise(benchmark::State& state) {
    const PhotoFolder photo;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Constructed and destroyed in each iteration, so the time includes releasing the file.
        const velmoria::MappedFile file(photo.folder(), "photo");
        std::uint32_t pixelOffset = 0;
        benchmark::DoNotOptimize(velmoria::isSavedPhoto({file.data(), file.size()}, pixelOffset));
    }
}
BENCHMARK(BM_MapAndRecognise);

void BM_MapRecogniseAndUnpack(benchmark::State& state) {
    const PhotoFolder photo;
    std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const velmoria::MappedFile file(photo.folder(), "photo");
        const velmoria::FileBytes bytes{file.data(), file.size()};
        std::uint32_t pixelOffset = 0;
        // Unpacking starts at the offset isSavedPhoto reports, where BM_UnpackPhoto passes a fixed
        // 228.
        if (velmoria::isSavedPhoto(bytes, pixelOffset)) {
            velmoria::unpackPhoto(bytes, pixelOffset, buffer.data());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_MapRecogniseAndUnpack);

}  // namespace

BENCHMARK_MAIN();
