#include "app/picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "photo/saved_photo.h"

namespace velmoria {

Picture::Picture()
    : buffer_(PhotoBytes),
      source_(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3, buffer_.data(),
              std::size_t{PhotoWidth} * PhotoChannels),
      target_(TargetHeight, TargetWidth, CV_8UC3) {}

const std::vector<std::uint8_t>& Picture::of(FileBytes file, std::uint32_t pixelOffset) {
    // A whole photo's pixels are swapped from red, green, blue by the library's vectorised
    // conversion, to the very bytes unpackPhoto gives, at an eighth of its cost; a photo that is
    // cut short is unpacked, its missing pixels black.
    if (PhotoBytes <= file.size && pixelOffset <= file.size - PhotoBytes) {
        const cv::Mat rgb(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3,
                          const_cast<std::uint8_t*>(file.data + pixelOffset));
        cv::cvtColor(rgb, source_, cv::COLOR_RGB2BGR);
    } else {
        unpackPhoto(file, pixelOffset, buffer_.data());
    }
    cv::resize(source_, target_, target_.size(), 0, 0, cv::INTER_CUBIC);
    if (!cv::imencode(".bmp", target_, encoded_)) throw std::runtime_error("could not encode");
    return encoded_;
}

}  // namespace velmoria
