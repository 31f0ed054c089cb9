#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileio/mapped_file.h"

namespace velmoria {

// The pictures this run has saved, known by their bytes, so that the picture of one photo never
// replaces another photo's: where names are found without regard to case (CIFS, vfat, Wine, FUSE
// views), "shot.bmp" may be the very file that this run saved as "Shot.bmp", and no file number
// tells that on every file system (some number each name, some give every file the same number,
// FAT's change on a rename).
class SavedPictures {
  public:
    void add(const std::string& path, const std::vector<std::uint8_t>& bytes);

    // True when existing, the file at path, has the bytes of a picture this run saved under
    // another name, and replacing it with bytes would change it: it may be that picture, or a
    // copy of it (a photo and its duplicate). A photo listed twice finds its own picture; two
    // photos with the same bytes give the same picture, which may stand for both.
    bool mayBeAnothers(const MappedFile& existing, const std::string& path,
                       const std::vector<std::uint8_t>& bytes) const;

  private:
    // A few bytes from all over a picture, and its length, reduced to one number: pictures of
    // different photos differ in them, and a match is confirmed byte for byte.
    std::unordered_multimap<std::uint64_t, std::string> byFingerprint_;
};

}  // namespace velmoria
