#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/file_time_win.h"
#include "fileio/platform.h"
#include "fileio/temporary_name.h"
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

std::string systemFailureText(unsigned long error) {
    switch (error) {
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_NONPAGED_SYSTEM_RESOURCES:
        case ERROR_PAGED_SYSTEM_RESOURCES:
        case ERROR_WORKING_SET_QUOTA:
        case ERROR_IO_DEVICE:
        case ERROR_CRC:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_SEM_TIMEOUT:
            break;
        default:
            return {};
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length != 0 ? wide::toUtf8(text) : "system error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
        words.pop_back();
    }
    return words;
}

bool DirectoryListing::failed() const { return state_->failed; }

PathContent inspectPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wide::extendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PathContent::Nothing
                   : PathContent::Unknown;
    }
    const bool mayHoldPhoto = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                              data.nFileSizeHigh == 0 && data.nFileSizeLow != 0;
    return mayHoldPhoto ? PathContent::MaybePhoto : PathContent::NoPhoto;
}

namespace {

bool writeAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Gives the file its photo's time, as its creation and last write time, so that Explorer's Date
// shows when the photo was taken. A file system that refuses is no failure of the picture.
void setModificationTime(HANDLE file, const FileTime& modified) {
    FILETIME time = {};
    if (!filetime::toWindows(modified, time)) return;
    (void)SetFileTime(file, &time, nullptr, &time);
}

// Whether the system deletes the file when its last handle closes, which also happens when the
// process is ended in any way (Ctrl-C, the console closed, taskkill /f).
bool deleteOnClose(HANDLE file, bool yes) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = yes ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Renames the open file to target (an extended path), replacing what is there: with POSIX
// semantics where the system has them (Windows 10 1709 and later, on NTFS), which replace a file
// that others hold open with delete sharing, as Explorer's thumbnailer and Defender do; else as
// Windows always has.
// https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/ntifs/ns-ntifs-_file_rename_information
bool renameOpenFile(HANDLE file, const std::wstring& target) {
    // The call takes the system's own form of the path: \??\ in place of \\?\.
    const std::wstring native = L"\\??\\" + target.substr(4);
    const std::size_t bytes = native.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, native.c_str(), bytes);
    // FileRenameInfoEx reads a word of flags where FileRenameInfo reads its BOOLEAN.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    // FileRenameInfoEx, which headers for Windows before 10 1709 leave out.
    constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    if (SetFileInformationByHandle(file, RenameInfoEx, rename, static_cast<DWORD>(buffer.size())) !=
        0) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return false;
    // Not offered here (before Windows 10 1709, on FAT, on some shares): the classic rename.
    std::memset(buffer.data(), 0, sizeof flags);
    rename->ReplaceIfExists = TRUE;
    return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

// Explorer's thumbnailer and preview pane, an image viewer or a virus scanner may hold the old
// picture for a moment without delete sharing: the rename is tried again for a bounded time,
// long enough to outlast such a look, as Chromium's ImportantFileWriter and LLVM's rename do.
bool renameOpenFileSoon(HANDLE file, const std::wstring& target) {
    constexpr ULONGLONG RetryMilliseconds = 1500;
    const ULONGLONG giveUp = GetTickCount64() + RetryMilliseconds;
    DWORD pause = 10;
    while (!renameOpenFile(file, target)) {
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            GetTickCount64() >= giveUp) {
            return false;
        }
        Sleep(pause);
        pause = pause < 160 ? pause * 2 : 200;
    }
    return true;
}

// A virus scanner may hold a fresh file for a moment.
void removeSoon(const std::wstring& path) {
    for (int attempt = 0; attempt < 10 && !DeleteFileW(path.c_str()); ++attempt) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        Sleep(50);
    }
}

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileTime& modified) {
    // CREATE_NEW: never write through a file someone else put at the temporary name, and never
    // remove one.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    for (int attempt = 0; attempt < TemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryName(directory_, tempPath_);
        temporary = wide::extendedPath(tempPath_);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    // Marked for deletion from the start, so that however the run ends, it leaves no
    // temporary file; unmarked only once it is whole, just before it takes the picture's place.
    const bool marked = deleteOnClose(file, true);
    const bool written = writeAll(file, data, size);
    if (written) setModificationTime(file, modified);
    const std::wstring target = wide::extendedPath(path);
    if (written && (!marked || deleteOnClose(file, false))) {
        if (renameOpenFileSoon(file, target)) {
            CloseHandle(file);
            return true;
        }
        // Where renaming through the handle is refused, by name once it is closed.
        if (CloseHandle(file) &&
            MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
            return true;
        }
        removeSoon(temporary);
        return false;
    }
    CloseHandle(file);  // deletes it, where it is still marked
    if (!marked) removeSoon(temporary);
    return false;
}

void removeIfAbandoned(const std::string& path) {
    // A live run holds its temporary file open without delete sharing from its creation on, so
    // only one that no one holds can be deleted.
    (void)DeleteFileW(wide::extendedPath(path).c_str());
}

}  // namespace velmoria
