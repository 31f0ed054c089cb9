// Micro-benchmarks of the converter's own per-photo work: unpacking a mapped photo, and mapping
// and recognising one folder entry.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/mapped_file.h"
#include "photo/saved_photo.h"

namespace {

// A saved photo in a scratch file, removed afterwards.
class PhotoFile {
  public:
    PhotoFile() {
        const char* folder = getenv("TMPDIR");
        path_ = std::string(folder != nullptr ? folder : "/tmp") + "/velmoria-bench-XXXXXX";
        const int fd = mkstemp(path_.data());
        std::vector<std::uint8_t> bytes(228 + velmoria::PhotoBytes);
        bytes[0] = 0xE4;
        bytes[2] = 0x03;
        for (std::size_t i = 228; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            abort();
        }
        close(fd);
    }
    ~PhotoFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

void BM_UnpackPhoto(benchmark::State& state) {
    const PhotoFile photo;
    const velmoria::MappedFile file(photo.path());
    std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        velmoria::unpackPhoto(file, 228, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * velmoria::PhotoBytes);
}
BENCHMARK(BM_UnpackPhoto);

void BM_MapAndRecognise(benchmark::State& state) {
    const PhotoFile photo;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const velmoria::MappedFile file(photo.path());
        std::uint32_t pixelOffset = 0;
        benchmark::DoNotOptimize(velmoria::isSavedPhoto(file, pixelOffset));
    }
}
BENCHMARK(BM_MapAndRecognise);

void BM_MapRecogniseAndUnpack(benchmark::State& state) {
    const PhotoFile photo;
    std::vector<std::uint8_t> buffer(velmoria::PhotoBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const velmoria::MappedFile file(photo.path());
        std::uint32_t pixelOffset = 0;
        if (velmoria::isSavedPhoto(file, pixelOffset)) {
            velmoria::unpackPhoto(file, pixelOffset, buffer.data());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_MapRecogniseAndUnpack);

}  // namespace

BENCHMARK_MAIN();
