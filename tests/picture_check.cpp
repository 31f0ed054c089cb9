#include "picture_check.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tuple>
#include <vector>

namespace velmoria::testing {

namespace {

// What the picture of a photo must be: the library's bicubic scaling of its pixels.
cv::Mat expectedPicture(const Bytes& photo) {
    cv::Mat rgb(256, 256, CV_8UC3);
    for (std::size_t i = 0; i < std::size_t{256} * 256 * 3; ++i) {
        rgb.data[i] = i + 228 < photo.size() ? photo[i + 228] : 0;
    }
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(320, 228), 0, 0, cv::INTER_CUBIC);
    return scaled;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A 24-bit, uncompressed, bottom-up 320 x 228 BMP showing exactly what the library's scaling
// gives for the photo.
}  // namespace

Bytes pictureBytesOf(const Bytes& photo) {
    std::vector<std::uint8_t> encoded;
    cv::imencode(".bmp", expectedPicture(photo), encoded);
    return encoded;
}

void expectPictureOf(const std::string& picturePath, const Bytes& photo) {
    const Bytes bmp = testing::readFile(picturePath);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 18), 320u);         // width
    EXPECT_EQ(le32(bmp, 22), 228u);         // height, positive: bottom-up
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);  // bits per pixel
    EXPECT_EQ(le32(bmp, 30), 0u);           // no compression
    EXPECT_EQ(bmp.size(), le32(bmp, 10) + 320u * 3 * 228);
    const cv::Mat decoded = cv::imread(picturePath, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(decoded, expectedPicture(photo), cv::NORM_INF), 0.0) << picturePath;
}

namespace {

// Each colour's name and its blue, green, red.
const std::vector<std::tuple<std::string, cv::Vec3b>> SolidColours = {
    {"red", {0, 0, 255}}, {"green", {0, 255, 0}}, {"blue", {255, 0, 0}}};

}  // namespace

void writeSolidPhotos(const TempDir& dir) {
    for (const auto& [name, bgr] : SolidColours) {
        const cv::Vec3b colour = bgr;
        writeFile(dir / name, savedPhoto([colour](int, int) {
                      return std::make_tuple(colour[2], colour[1], colour[0]);
                  }));
    }
}

void expectSolidPictures(const TempDir& dir) {
    for (const auto& [name, bgr] : SolidColours) {
        SCOPED_TRACE(name);
        const cv::Mat picture = cv::imread(dir / (name + ".bmp"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(picture.size(), cv::Size(320, 228));
        const cv::Mat solid(228, 320, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
        EXPECT_EQ(cv::norm(picture, solid, cv::NORM_INF), 0.0);
    }
}

}  // namespace velmoria::testing
