#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

struct DirectoryListing::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW record = {};
    bool recordPending = false;  // the first entry comes with the search handle
    bool failed = false;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    const std::wstring pattern = wide::extendedPath(directory + PathSeparator + "*");
    state_->find = FindFirstFileW(pattern.c_str(), &state_->record);
    state_->recordPending = state_->find != INVALID_HANDLE_VALUE;
    // A folder that the system fails to open (too many open files, a share that dropped) is no
    // missing folder.
    state_->failed =
        state_->find == INVALID_HANDLE_VALUE && !systemFailureText(GetLastError()).empty();
}

DirectoryListing::~DirectoryListing() {
    if (state_->find != INVALID_HANDLE_VALUE) FindClose(state_->find);
}

bool DirectoryListing::next(DirectoryEntry& entry) {
    if (state_->find == INVALID_HANDLE_VALUE) return false;
    if (!state_->recordPending && !FindNextFileW(state_->find, &state_->record)) {
        state_->failed = GetLastError() != ERROR_NO_MORE_FILES;
        return false;
    }
    state_->recordPending = false;
    entry.name = wide::toUtf8(state_->record.cFileName);
    entry.fileName = entry.name;
    if (entry.name.find_first_of("\\/") != std::string::npos) {
        // Not a Windows name: joined to the folder it would name a path outside it.
        entry.kind = EntryKind::Other;
        return true;
    }
    const bool refused = std::any_of(entry.name.begin(), entry.name.end(), [](char c) {
        return (c >= 0 && c < 32) || std::strchr("<>:\"|?*", c) != nullptr;
    });
    if (refused) {
        // No call opens such a name, and no picture can have it: the short name serves both.
        if (state_->record.cAlternateFileName[0] == 0) {
            entry.kind = EntryKind::Other;
            return true;
        }
        entry.fileName = wide::toUtf8(state_->record.cAlternateFileName);
    }
    if ((state_->record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.kind = EntryKind::File;
    }
    return true;
}

bool DirectoryListing::failed() const { return state_->failed; }

}  // namespace velmoria
