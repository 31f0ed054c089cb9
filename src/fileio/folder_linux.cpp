#include <fcntl.h>
#include <unistd.h>

#include "fileio/folder.h"

namespace velmoria {

const char PathSeparator[] = "/";

std::string resolveFolder(const std::string& argument) { return argument; }

Folder::Folder(const std::string& directory) : held_(-1), previous_(-1), reach_(directory) {
    // The folder followed by the separator, so that an empty argument is "/".
    const int folder =
        open((directory + PathSeparator).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;  // missing or not to be opened: the listing tells
    const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without search permission there is no working in it: its entries are reached by name.
    if (fchdir(folder) != 0) {
        close(folder);
        if (previous >= 0) close(previous);
        return;
    }
    held_ = folder;
    previous_ = previous;
    reach_ = ".";
}

Folder::~Folder() {
    if (previous_ >= 0) {
        (void)fchdir(static_cast<int>(previous_));
        close(static_cast<int>(previous_));
    }
    if (held_ >= 0) close(static_cast<int>(held_));
}

}  // namespace velmoria
