#pragma once

#include <string>

#include "test_support.h"

namespace velmoria::testing {

// The file at picturePath is a 24-bit, uncompressed, bottom-up 320 x 228 BMP showing exactly
// what the library's bicubic scaling gives for the photo.
void expectPictureOf(const std::string& picturePath, const Bytes& photo);

// The bytes of the BMP file the library writes for the photo's picture.
Bytes pictureBytesOf(const Bytes& photo);

// Writes the photos "red", "green" and "blue" into the folder, each all of that colour.
void writeSolidPhotos(const TempDir& dir);

// Their pictures are all of the same colour, to the last pixel.
void expectSolidPictures(const TempDir& dir);

}  // namespace velmoria::testing
