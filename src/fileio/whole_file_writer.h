#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fileio/entry_status.h"
#include "fileio/folder.h"
#include "fileio/temporary_file.h"

// Saving a file whole: through a temporary file (temporary_file.h), which takes the file's name
// only once all of it is written.
namespace velmoria {

// Writes files of one folder whole or not at all.
class WholeFileWriter {
  public:
    // mayBePhoto: whether a file's first bytes may be a saved photo's, which no file replaces.
    WholeFileWriter(const Folder& folder, MayBePhoto mayBePhoto);

    // What the file at name may take the place of.
    enum class Replacing {
        Anything,  // what is there (the caller found it may be replaced), but for a saved photo
        Nothing,   // nothing: the caller found the name free, and the system checks it still is
    };
    enum class Saved { Yes, No, NameTaken };

    // Writes the file at name in the folder. Returns No, leaving any earlier file there as it
    // was and no temporary file behind, with the system's words for why in failure, when the file
    // could not be written; NameTaken, leaving the same and the words too, where replacing is
    // Nothing and something has the name by the time the file would take it, or where a saved
    // photo has it by then (temporary_file.h says where that is checked). The file takes
    // modified as its modification time (on Windows its creation time too), where the time is known
    // and the file system lets it be set; otherwise it keeps the time it was written.
    // Where written is given, the file written ahead (writeAhead) with these very bytes is
    // saved in place of a new one.
    Saved write(const std::string& name, const std::uint8_t* data, std::size_t size,
                const FileTime& modified, Replacing replacing, std::string& failure,
                std::unique_ptr<TemporaryFile> written = nullptr);

    // Whether files can be written ahead here (TemporaryFile::canWriteAhead); asked before any
    // writeAhead.
    bool canWriteAhead() { return TemporaryFile::canWriteAhead(folder_, ways_); }
    // A file written ahead, on any thread, for write(): nullptr where it could not be.
    std::unique_ptr<TemporaryFile> writeAhead(const std::uint8_t* data, std::size_t size,
                                              const FileTime& modified,
                                              TemporaryFile::FolderWays ways) const {
        return TemporaryFile::writeAhead(folder_, ways, data, size, modified);
    }
    TemporaryFile::FolderWays ways() const { return ways_; }

  private:
    const Folder& folder_;
    MayBePhoto mayBePhoto_;
    TemporaryFile::FolderWays ways_;
};

}  // namespace velmoria
