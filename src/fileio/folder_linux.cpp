#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/exception.h"
#include "fileio/folder.h"

namespace velmoria {

const char PathSeparator[] = "/";
const std::intptr_t Folder::NotHeld = -1;

std::string resolveFolder(const std::string& argument) { return argument; }

Folder::Folder(const std::string& directory) : handle_(NotHeld), path_(directory) {
    // The folder followed by the separator, so that an empty argument is "/", and a link to a
    // folder is followed to it. Entries are reached only through this descriptor (openat and the
    // rest): the process's working folder is never changed.
    const int fd = open((directory + PathSeparator).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = systemFailureText(static_cast<unsigned long>(errno));
        return;
    }
    handle_ = fd;
}

Folder::~Folder() {
    if (held()) close(static_cast<int>(handle_));
}

}  // namespace velmoria
