#include "fileio/mapped_file.h"

#include <string>

#include "fileio/exception.h"

namespace velmoria {

void MappedFile::throwOpenError(const char* path, unsigned long error) {
    std::string message = "Error while opening file ";
    message += path;
    message += "\nCheck existence and access\n";
    throw Exception(message, error != 0 ? systemFailureText(error) : std::string());
}

}  // namespace velmoria
