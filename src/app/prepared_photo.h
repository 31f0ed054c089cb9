#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/picture.h"
#include "fileio/folder.h"
#include "fileio/mapped_file.h"

namespace velmoria {

// The pure work on one entry of the folder, which any thread may do: the file opened and its
// first bytes looked at, and where it is a photo, read whole and its picture made. Nothing is
// reported or decided here: the driver does that, in the listing's order, with what this holds.
struct PreparedPhoto {
    std::exception_ptr openFailure;  // why the file could not be opened
    bool photo = false;              // its first bytes make it a saved photo
    std::string headerReadFailure;   // no photo: the system's words where its first bytes failed
    // A photo: the file, still open, for its time and any read error; no other file is held,
    // so that none is held from the saves that may replace it.
    std::unique_ptr<MappedFile> file;
    std::vector<std::uint8_t> picture;  // the picture's BMP bytes
    std::exception_ptr pictureFailure;  // why the picture could not be made (no memory)
};

PreparedPhoto preparePhoto(const Folder& folder, const std::string& name, Picture& picture);

}  // namespace velmoria
