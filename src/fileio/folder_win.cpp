#include <windows.h>

#include "fileio/folder.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

Folder::Folder(const std::string& directory) : held_(0), previous_(0), reach_(directory) {
    // Held without FILE_SHARE_DELETE: no one can rename or remove the folder while the run holds
    // it, so its name keeps naming it (a folder is opened with FILE_FLAG_BACKUP_SEMANTICS).
    // https://learn.microsoft.com/en-us/windows/win32/fileio/obtaining-a-handle-to-a-directory
    const HANDLE folder = CreateFileW(wide::extendedPath(directory).c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) held_ = reinterpret_cast<std::intptr_t>(folder);
}

Folder::~Folder() {
    if (held_ != 0) CloseHandle(reinterpret_cast<HANDLE>(held_));
}

}  // namespace velmoria
