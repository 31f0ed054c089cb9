/*
 * Tells what a name in a held folder stands for, and when an open file was last modified, from
 * stat calls alone. Failures come back as Unknown or a default FileTime, not as exceptions.
 */
#include <sys/stat.h>

#include <cerrno>

#include "fileio/path_status.h"

namespace velmoria {

PathStatus statusOf(const Folder& folder, const std::string& name) {
    // Links by their target, as MappedFile opens them; a dangling link holds nothing.
    struct stat status = {};
    if (!folder.held()) return {PathStatus::Kind::Unknown, 0};
    if (fstatat(static_cast<int>(folder.handle()), name.c_str(), &status, 0) != 0) {
        // ENOENT alone counts as absence; EACCES or EIO, say, gives Unknown, so the name is not
        // taken for free.
        return {errno == ENOENT ? PathStatus::Kind::Nothing : PathStatus::Kind::Unknown, 0};
    }
    if (!S_ISREG(status.st_mode)) return {PathStatus::Kind::Other, 0};
    return {PathStatus::Kind::File, static_cast<std::uint64_t>(status.st_size)};
}

FileTime modificationTimeOf(std::intptr_t file) {
    struct stat status = {};
    if (fstat(static_cast<int>(file), &status) != 0) return {};
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::uint32_t>(status.st_mtim.tv_nsec), true};
}

}  // namespace velmoria
