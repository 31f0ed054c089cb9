/*
 * Supplies the Linux table of errors that concern the file itself, and the words for any errno
 * value.
 */
#include <cerrno>
#include <cstring>
#include <iterator>

#include "fileio/exception.h"

namespace velmoria {

const FileOwnError FileOwnErrors[] = {
    {ENOENT, "it is not there (any more)"},
    {ENOTDIR, "a part of its path is no folder"},
    {EISDIR, "it is a folder"},
    {EACCES, "the user may not read it"},
    {EPERM, "the user may not read it (a file system's own rule)"},
    {ELOOP, "it is a link that loops, or goes too deep"},
    {ENAMETOOLONG, "its name is longer than the system takes"},
};
const std::size_t FileOwnErrorCount = std::size(FileOwnErrors);

// strerror may reuse its buffer on a later call; the returned string is a copy of its own.
std::string systemWords(unsigned long error) {
    return std::strerror(static_cast<int>(error));  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace velmoria
