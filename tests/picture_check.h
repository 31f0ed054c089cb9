#pragma once

#include <string>

#include "test_support.h"

namespace velmoria::testing {

// The file at picturePath is a 24-bit, uncompressed, bottom-up 320 x 228 BMP showing exactly
// what the library's bicubic scaling gives for the photo.
void expectPictureOf(const std::string& picturePath, const Bytes& photo);

}  // namespace velmoria::testing
