#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/exception.h"
#include "fileio/folder.h"

namespace velmoria {

const char PathSeparator[] = "/";

std::unique_ptr<Folder> Folder::open(const std::string& directory, std::string& failure) {
    // The folder followed by the separator, so that an empty argument is "/", and a link to a
    // folder is followed to it. Entries are reached only through this descriptor (openat and the
    // rest): the process's working folder is never changed.
    const int fd = ::open((directory + PathSeparator).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure = systemFailureText(static_cast<unsigned long>(errno));
        return nullptr;
    }
    return std::unique_ptr<Folder>(new Folder(fd, directory));
}

Folder::~Folder() { close(static_cast<int>(handle_)); }

}  // namespace velmoria
