#include <windows.h>

#include <string>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

const char PathSeparator[] = "\\";

std::unique_ptr<Folder> Folder::open(const std::string& directory, std::string& failure) {
    // Held without FILE_SHARE_DELETE: no one can rename or remove the folder while the run holds
    // it (a folder is opened with FILE_FLAG_BACKUP_SEMANTICS). Listed, and its entries opened,
    // through this handle (relative_file_win.h); synchronous, as the listing needs.
    // https://learn.microsoft.com/en-us/windows/win32/fileio/obtaining-a-handle-to-a-directory
    // The folder as the listing's pattern would name it, its separator kept: "." and a drive's
    // root resolve as they do there.
    std::wstring path = wide::extendedPath(directory + PathSeparator + "*");
    path.pop_back();
    const HANDLE folder =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        failure = systemFailureText(GetLastError());
        return nullptr;
    }
    // Backup semantics open a file too, which is no folder to list; one whose kind cannot be
    // told is a failure of the system.
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = GetFileInformationByHandle(folder, &information) != 0;
    if (!known || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (!known) failure = systemFailureText(GetLastError());
        CloseHandle(folder);
        return nullptr;
    }
    return std::unique_ptr<Folder>(new Folder(reinterpret_cast<std::intptr_t>(folder), directory));
}

Folder::~Folder() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace velmoria
