#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/picture.h"
#include "fileio/entry_status.h"
#include "fileio/folder.h"

namespace velmoria {

// The pure work on one entry of the folder, which any thread may do: the file opened and its
// first bytes looked at, and where it is a photo, read whole and its picture made. Nothing is
// reported or decided here: the driver does that, in the listing's order, with what this holds.
// The file is closed by then, so that none is held from the saves, and a worker holds one file
// at a time.
struct PreparedPhoto {
    std::exception_ptr openFailure;  // why the file could not be opened
    bool photo = false;              // its first bytes make it a saved photo
    // The system's words where a byte of the file could not be read (a failing disk, a share
    // that dropped); empty where all were.
    std::string readFailure;
    FileTime modificationTime;          // a photo's: when the player took it
    std::vector<std::uint8_t> picture;  // a photo's picture, as BMP bytes
    std::exception_ptr pictureFailure;  // why the picture could not be made (no memory)
};

PreparedPhoto preparePhoto(const Folder& folder, const std::string& name, Picture& picture);

}  // namespace velmoria
