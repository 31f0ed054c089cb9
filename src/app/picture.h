#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/bicubic.h"
#include "photo/saved_photo.h"

namespace velmoria {

// The bytes of a BMP file of TargetWidth x TargetHeight pixels, as the library's BMP encoder
// writes it: its 54-byte header, then the rows bottom up.
constexpr std::uint32_t BmpHeaderBytes = 54;
constexpr std::uint32_t PictureFileBytes = BmpHeaderBytes + TargetRowBytes * TargetHeight;

// The buffers that pictures are made in, given back once a picture is saved and used again, by
// any thread: a run makes only as many as it holds at once. Made by the workers and freed by the
// driver, out of the order they were made, they would cut the workers' heaps into pieces that no
// later picture fits, which grow with the folder.
class PictureBuffers {
  public:
    // One given back, or a new one.
    std::vector<std::uint8_t> take();
    void giveBack(std::vector<std::uint8_t> buffer);

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> free_;
};

// A photo's picture: scaled bicubically to TargetWidth x TargetHeight and encoded as a BMP
// file's bytes. One a thread: it keeps a buffer for photos cut short.
class Picture {
  public:
    // Made in buffers taken from `buffers`, where given.
    explicit Picture(Bicubic scaler = Bicubic(Bicubic::chosen()), PictureBuffers* buffers = nullptr)
        : scaler_(scaler), buffers_(buffers) {}

    // The BMP bytes of the photo in file, whose pixels start at pixelOffset. The library's
    // failures (no memory) are thrown as cv::Exception or std::bad_alloc.
    std::vector<std::uint8_t> of(FileBytes file, std::uint32_t pixelOffset);

  private:
    Bicubic scaler_;
    PictureBuffers* buffers_;
    std::vector<std::uint8_t> buffer_;  // a photo cut short, its missing pixels black
};

}  // namespace velmoria
