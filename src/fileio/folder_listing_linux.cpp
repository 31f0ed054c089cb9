#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/exception.h"
#include "fileio/folder_listing.h"

namespace velmoria {

namespace {

EntryKind kindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

EntryKind kindOf(int folder, const dirent& record) {
    switch (record.d_type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
        case DT_UNKNOWN: {
            // Links by their target; a dangling one is left for the opener to refuse.
            struct stat status = {};
            return fstatat(folder, record.d_name, &status, 0) == 0 ? kindOf(status)
                                                                   : EntryKind::File;
        }
        default:
            return EntryKind::Other;
    }
}

}  // namespace

FolderListing listFolder(const Folder& folder) {
    FolderListing listing;
    // A stream of its own over the held folder (the descriptor's copy shares its position,
    // which is rewound): no name is looked up again.
    const auto fd = static_cast<int>(folder.handle());
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = own >= 0 ? fdopendir(own) : nullptr;
    if (!dir) {
        listing.failure = systemWords(static_cast<unsigned long>(errno));
        if (own >= 0) close(own);
        return listing;
    }
    rewinddir(dir);
    for (;;) {
        // readdir leaves errno alone at the end and sets it on an error.
        errno = 0;
        // cppcheck-suppress readdirCalled ; each listing has its own stream
        const dirent* record = readdir(dir);
        if (!record) {
            if (errno != 0) listing.failure = systemWords(static_cast<unsigned long>(errno));
            break;
        }
        listing.add(record->d_name, kindOf(fd, *record));
    }
    closedir(dir);
    return listing;
}

}  // namespace velmoria
