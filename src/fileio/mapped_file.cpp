#include "fileio/mapped_file.h"

#include <string>

#include "fileio/exception.h"

namespace velmoria {

// The handles and the view start null (the class's initialisers) before anything is opened.
MappedFile::MappedFile(const char* path, std::uint32_t wanted) { open(ByPath, path, path, wanted); }

MappedFile::MappedFile(const Folder& folder, const std::string& name, std::uint32_t wanted) {
    const std::string path = folder.pathOf(name);
    if (!folder.held()) throwOpenError(path);
    open(folder.handle(), name, path, wanted);
}

void MappedFile::throwOpenError(const std::string& path, unsigned long error) {
    std::string message = "Error while opening file ";
    message += path;
    message += "\nCheck existence and access\n";
    throw Exception(message, error != 0 ? systemFailureText(error) : std::string());
}

}  // namespace velmoria
