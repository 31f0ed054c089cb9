#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

// The name to reach an entry by whose name Windows refuses (a Linux name seen through Wine): the
// name itself where the system opens it (Wine does "a:b"); else its short name, where that names
// this very entry, since another file's long name may be the same ("A_B~~GMW" beside "a*b");
// else none, and the entry is passed over as one that cannot be read.
bool reachableName(const std::string& directory, const WIN32_FIND_DATAW& record,
                   std::string& fileName) {
    const std::string name = wide::toUtf8(record.cFileName);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExW(wide::extendedPath(directory + PathSeparator + name).c_str(),
                             GetFileExInfoStandard, &data)) {
        fileName = name;
        return true;
    }
    if (record.cAlternateFileName[0] == 0) return false;
    const std::string shortName = wide::toUtf8(record.cAlternateFileName);
    WIN32_FIND_DATAW found = {};
    const HANDLE find =
        FindFirstFileW(wide::extendedPath(directory + PathSeparator + shortName).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (std::wcscmp(found.cFileName, record.cFileName) != 0) return false;
    fileName = shortName;
    return true;
}

}  // namespace

struct DirectoryListing::State {
    std::string directory;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW record = {};
    bool recordPending = false;  // the first entry comes with the search handle
    bool failed = false;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    state_->directory = directory;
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
    if (refused && !reachableName(state_->directory, state_->record, entry.fileName)) {
        entry.kind = EntryKind::Other;
        return true;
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
