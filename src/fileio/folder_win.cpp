#include <windows.h>

#include <string>

#include "fileio/folder.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

const char PathSeparator[] = "\\";

std::string resolveFolder(const std::string& argument) {
    const bool bareDrive =
        argument.size() == 2 && argument[1] == ':' &&
        ((argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z'));
    if (!bareDrive) return argument;
    std::string folder =
        wide::toUtf8(wide::fullPath(std::wstring(argument.begin(), argument.end())).c_str());
    // A drive's root comes with its separator, which joining adds again.
    if (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
    return folder;
}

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
