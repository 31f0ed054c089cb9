/*
 * Holds what MappedFile does alike on each platform: it starts from null members, leaves the
 * opening to the platform's open, and words the errors.
 */
#include "fileio/mapped_file.h"

#include <string>

#include "fileio/exception.h"

namespace velmoria {

// Each constructor sets the handles and the view to null before anything else.
MappedFile::MappedFile(const Folder& folder, const std::string& name, std::uint32_t wanted,
                       Access access)
    : fileHandle_(0),
      mappingHandle_(0),
      viewBegin_(nullptr),
      viewEnd_(nullptr),
      size_(0),
      sizeHigh_(0) {
    const std::string path = folder.pathOf(name);
    // If this throws, the destructor does not run, so open must itself close what it took.
    open(folder.handle(), name, path, wanted, access);
}

bool MappedFile::readFailedForTheFile() const {
    // A mapped view has no copy_, so its read errors never count here.
    return copy_ && copyError_ != 0 &&
           systemFailureText(static_cast<unsigned long>(copyError_)).empty();
}

void MappedFile::throwOpenError(const std::string& path, unsigned long error) {
    std::string message = "Error while opening file ";
    message += path;
    message += "\nCheck existence and access\n";
    throw Exception(message, error);
}

}  // namespace velmoria
