#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/picture.h"
#include "fileio/entry_status.h"
#include "fileio/folder.h"
#include "fileio/temporary_file.h"
#include "fileio/whole_file_writer.h"

namespace velmoria {

// The pure work on one entry of the folder, which any thread may do: the file opened and its
// first bytes looked at, and where it is a photo, read whole and its picture made. Nothing is
// reported or decided here: the driver does that, in the listing's order, with what this holds.
// The photo is closed by then, so that none is held from the saves; a worker holds one photo at
// a time, and a result at most the one temporary file it wrote ahead.
struct PreparedPhoto {
    std::exception_ptr openFailure;  // why the file could not be opened
    bool photo = false;              // its first bytes make it a saved photo
    // The system's words where a byte of the file could not be read (a failing disk, a share
    // that dropped); empty where all were.
    std::string readFailure;
    FileTime modificationTime;          // a photo's: when the player took it
    std::vector<std::uint8_t> picture;  // a photo's picture, as BMP bytes
    std::exception_ptr pictureFailure;  // why the picture could not be made (no memory)
    // The picture written ahead into a temporary file that has no name yet, where asked and
    // possible: the save then only names it.
    std::unique_ptr<TemporaryFile> written;
};

// Where the picture of a photo is written ahead: by writer, in the way it found for the folder.
struct WriteAhead {
    const WholeFileWriter* writer = nullptr;  // none: never
    TemporaryFile::FolderWays ways;
};

PreparedPhoto preparePhoto(const Folder& folder, const std::string& name, Picture& picture,
                           const WriteAhead& writeAhead = {});

}  // namespace velmoria
