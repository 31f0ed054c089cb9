#include "app/bicubic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/picture.h"

namespace velmoria {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the library makes of a photo's pixels (red, green, blue), as the tool once made it: the
// channels swapped, scaled, encoded.
Bytes libraryPicture(const Bytes& rgb) {
    const cv::Mat source(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3,
                         const_cast<std::uint8_t*>(rgb.data()));
    cv::Mat bgr;
    cv::Mat scaled;
    cv::cvtColor(source, bgr, cv::COLOR_RGB2BGR);
    cv::resize(bgr, scaled, cv::Size(TargetWidth, TargetHeight), 0, 0, cv::INTER_CUBIC);
    Bytes encoded;
    EXPECT_TRUE(cv::imencode(".bmp", scaled, encoded));
    return encoded;
}

// Photos of every sort the arithmetic meets: noise, extremes, edges, smooth gradients (whose sums
// fall near the halves that rounding decides), and single bright pixels at every border.
class Photos {
  public:
    explicit Photos(std::uint64_t seed) : random_(seed) {}

    Bytes next(int which) {
        Bytes photo(PhotoBytes);
        const auto at = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
            return (y * PhotoWidth + x) * PhotoChannels + c;
        };
        switch (which % 8) {
            case 0:  // noise
                for (auto& byte : photo) byte = static_cast<std::uint8_t>(random_());
                break;
            case 1:  // black and white at random: the ringing saturates both ways
                for (auto& byte : photo) byte = (random_() & 1) != 0 ? 255 : 0;
                break;
            case 2: {  // a checkerboard of random cell size
                const std::uint32_t cell = 1 + random_() % 8;
                for (std::uint32_t y = 0; y < PhotoHeight; ++y)
                    for (std::uint32_t x = 0; x < PhotoWidth; ++x)
                        for (std::uint32_t c = 0; c < PhotoChannels; ++c)
                            photo[at(x, y, c)] = ((x / cell + y / cell + c) % 2) != 0 ? 255 : 0;
                break;
            }
            case 3: {  // a smooth gradient of random slope, a little noise on it
                const auto thousandths = [this] { return static_cast<int>(random_() % 1000); };
                const int dx = thousandths(), dy = thousandths();
                for (std::uint32_t y = 0; y < PhotoHeight; ++y)
                    for (std::uint32_t x = 0; x < PhotoWidth; ++x)
                        for (std::uint32_t c = 0; c < PhotoChannels; ++c) {
                            const int level =
                                (static_cast<int>(x) * dx + static_cast<int>(y) * dy) / 1000 +
                                static_cast<int>(c) * 40 + static_cast<int>(random_() % 2);
                            photo[at(x, y, c)] = static_cast<std::uint8_t>(level % 256);
                        }
                break;
            }
            case 4:  // all black
                break;
            case 5:  // all white
                std::fill(photo.begin(), photo.end(), 255);
                break;
            default: {  // one bright pixel on a dark one, on a border or a corner
                const std::uint32_t last = PhotoWidth - 1;
                const std::uint32_t x = random_() % 3 == 0   ? 0
                                        : random_() % 2 == 0 ? last
                                                             : random_() % PhotoWidth;
                const std::uint32_t y = random_() % 3 == 0   ? 0
                                        : random_() % 2 == 0 ? last
                                                             : random_() % PhotoHeight;
                const std::uint8_t dark = which % 8 == 6 ? 0 : 255;
                std::fill(photo.begin(), photo.end(), dark);
                for (std::uint32_t c = 0; c < PhotoChannels; ++c) {
                    photo[at(x, y, c)] = static_cast<std::uint8_t>(255 - dark);
                }
            }
        }
        return photo;
    }

  private:
    std::mt19937_64 random_;
};

Bytes pictureOf(Bicubic::Kind kind, const Bytes& rgb) {
    // A photo file: its header (byte 0 the pixels' offset), then the pixels.
    Bytes file(228, 0);
    file[0] = 0xE4;
    file[2] = 3;
    file.insert(file.end(), rgb.begin(), rgb.end());
    Picture picture{Bicubic(kind)};
    return picture.of(FileBytes{file.data(), static_cast<std::uint32_t>(file.size())}, 228);
}

TEST(BicubicTest, EveryKindGivesTheLibrarysVeryBytes) {
    cv::setNumThreads(0);
    for (const Bicubic::Kind kind :
         {Bicubic::Kind::Library, Bicubic::Kind::Sse2, Bicubic::Kind::Avx2}) {
        if (!Bicubic::runs(kind)) continue;
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
        Photos photos(static_cast<std::uint64_t>(kind) + 1);
        for (int i = 0; i < 1600 && !HasFailure(); ++i) {
            const Bytes photo = photos.next(i);
            ASSERT_EQ(pictureOf(kind, photo), libraryPicture(photo)) << "photo " << i;
        }
    }
}

TEST(BicubicTest, ThisMachineRunsOurOwnScaling) {
    // The start-up check must accept our code where it is right, or the tool would be slow
    // without a word; every x86-64 processor has SSE2.
    EXPECT_TRUE(Bicubic::runs(Bicubic::Kind::Sse2));
    EXPECT_NE(Bicubic::chosen(), Bicubic::Kind::Library);
    if (Bicubic::runs(Bicubic::Kind::Avx2)) {
        EXPECT_EQ(Bicubic::chosen(), Bicubic::Kind::Avx2);
    }
}

TEST(BicubicTest, PhotoCutShortScalesWhatItHasAndBlackForTheRest) {
    Photos photos(7);
    const Bytes rgb = photos.next(0);
    Bytes file(228, 0);
    file[0] = 0xE4;
    file[2] = 3;
    file.insert(file.end(), rgb.begin(), rgb.begin() + 1000);
    Bytes expected(PhotoBytes, 0);
    std::copy(rgb.begin(), rgb.begin() + 1000, expected.begin());
    Picture picture;
    EXPECT_EQ(picture.of(FileBytes{file.data(), static_cast<std::uint32_t>(file.size())}, 228),
              libraryPicture(expected));
}

// Buffers given back are used again, whatever the picture they held: each photo still gets its
// very own picture, a photo cut short among them.
TEST(BicubicTest, PictureBuffersUsedAgainGiveEachPhotoItsOwnPicture) {
    PictureBuffers buffers;
    Picture picture(Bicubic(Bicubic::chosen()), &buffers);
    Photos photos(11);
    const std::uint8_t* first = nullptr;
    for (int i = 0; i < 40 && !HasFailure(); ++i) {
        const Bytes rgb = photos.next(i);
        const std::size_t kept = i % 7 == 3 ? 5000 : rgb.size();  // some cut short
        Bytes file(228, 0);
        file[0] = 0xE4;
        file[2] = 3;
        file.insert(file.end(), rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(kept));
        Bytes expected(PhotoBytes, 0);
        std::copy(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(kept), expected.begin());
        std::vector<std::uint8_t> made =
            picture.of(FileBytes{file.data(), static_cast<std::uint32_t>(file.size())}, 228);
        ASSERT_EQ(made, libraryPicture(expected)) << "photo " << i;
        if (i == 0) first = made.data();
        EXPECT_EQ(made.data(), first) << "a new buffer for photo " << i;
        buffers.giveBack(std::move(made));
    }
}

}  // namespace
}  // namespace velmoria
