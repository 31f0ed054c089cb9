#include "app/prepared_photo.h"

#include "fileio/mapped_file.h"
#include "photo/saved_photo.h"

namespace velmoria {

PreparedPhoto preparePhoto(const Folder& folder, const std::string& name, Picture& picture,
                           const WriteAhead& writeAhead) {
    PreparedPhoto prepared;
    std::unique_ptr<MappedFile> opened;
    try {
        opened = std::make_unique<MappedFile>(folder, name, SavedPhotoFileBytes,
                                              MappedFile::Access::Read);
    } catch (...) {
        prepared.openFailure = std::current_exception();
        return prepared;
    }
    MappedFile& file = *opened;
    std::uint32_t pixelOffset = 0;
    // Only the first bytes of a file that is no photo are read: an earlier picture costs a
    // page, not its whole length.
    prepared.photo = isSavedPhoto(FileBytes{file.data(), file.size()}, pixelOffset);
    if (prepared.photo) {
        file.readAhead(SavedPhotoFileBytes);
        try {
            prepared.picture = picture.of(FileBytes{file.data(), file.size()}, pixelOffset);
        } catch (...) {
            prepared.pictureFailure = std::current_exception();
        }
        prepared.modificationTime = file.modificationTime();
    }
    // A file that went, or may no longer be read, as it was read (a card pulled out that says
    // so) is passed over as one that is not there: no picture of what was read of it.
    if (file.readFailedForTheFile()) return PreparedPhoto{};
    prepared.readFailure = file.readFailure();
    // What could not be read whole is not saved: nothing to write ahead.
    if (writeAhead.writer && !prepared.picture.empty() && prepared.readFailure.empty()) {
        prepared.written =
            writeAhead.writer->writeAhead(prepared.picture.data(), prepared.picture.size(),
                                          prepared.modificationTime, writeAhead.ways);
    }
    return prepared;
}

}  // namespace velmoria
