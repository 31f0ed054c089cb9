#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"

namespace velmoria {

struct DirectoryListing::State {
    DIR* dir = nullptr;
    bool failed = false;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    // The folder followed by the separator, so that an empty argument lists "/". A folder that
    // the system fails to open (too many open files, an I/O error) is no missing folder.
    state_->dir = opendir((directory + PathSeparator).c_str());
    state_->failed = !state_->dir && !systemFailureText(static_cast<unsigned long>(errno)).empty();
}

DirectoryListing::~DirectoryListing() {
    if (state_->dir) closedir(state_->dir);
}

namespace {

EntryKind kindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

}  // namespace

bool DirectoryListing::next(DirectoryEntry& entry) {
    if (!state_->dir) return false;
    // readdir leaves errno alone at the end and sets it on an error.
    errno = 0;
    // cppcheck-suppress readdirCalled ; each listing has its own stream
    const dirent* record = readdir(state_->dir);
    if (!record) {
        state_->failed = errno != 0;
        return false;
    }
    entry.name.assign(record->d_name);
    entry.fileName = entry.name;
    switch (record->d_type) {
        case DT_REG:
            entry.kind = EntryKind::File;
            break;
        case DT_DIR:
            entry.kind = EntryKind::Folder;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // Links by their target; a dangling one is left for the opener to refuse.
            struct stat status = {};
            entry.kind = fstatat(dirfd(state_->dir), record->d_name, &status, 0) == 0
                             ? kindOf(status)
                             : EntryKind::File;
            break;
        }
        default:
            entry.kind = EntryKind::Other;
            break;
    }
    return true;
}

bool DirectoryListing::failed() const { return state_->failed; }

}  // namespace velmoria
