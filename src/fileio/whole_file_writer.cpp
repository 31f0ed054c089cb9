/*
 * Saves a file by committing a TemporaryFile, written here or handed in, under the wanted name and
 * translating the outcome.
 */
#include "fileio/whole_file_writer.h"

#include <utility>

namespace velmoria {

// Only a reference to folder is kept, so the folder must outlive the writer.
WholeFileWriter::WholeFileWriter(const Folder& folder, MayBePhoto mayBePhoto)
    : folder_(folder), mayBePhoto_(mayBePhoto) {}

WholeFileWriter::Saved WholeFileWriter::write(const std::string& name, const std::uint8_t* data,
                                              std::size_t size, const FileTime& modified,
                                              Replacing replacing, std::string& failure,
                                              std::unique_ptr<TemporaryFile> written) {
    // A file handed in is used as it stands: data and size go unread then, so they must match it.
    const std::unique_ptr<TemporaryFile> file =
        written ? std::move(written) : TemporaryFile::write(folder_, ways_, data, size, failure);
    if (!file) return Saved::No;
    // Replacing::Nothing passes false here; a name taken meanwhile comes back as NameTaken.
    switch (file->commit(name, replacing == Replacing::Anything, mayBePhoto_, modified, failure)) {
        case TemporaryFile::Committed::Yes:
            return Saved::Yes;
        case TemporaryFile::Committed::NameTaken:
            return Saved::NameTaken;
        case TemporaryFile::Committed::No:
            break;
    }
    return Saved::No;
}

}  // namespace velmoria
