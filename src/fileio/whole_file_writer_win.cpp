// rand_s, which draws from the system's random source.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/file_time_win.h"
#include "fileio/whole_file_writer.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

std::uint64_t randomBits() {
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0) return std::uint64_t{high} << 32 | low;
    return std::uint64_t{GetCurrentProcessId()} << 32 | GetTickCount();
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

enum class Saved { Yes, No, NotOnceMarked };

// One try at saving through a fresh temporary file, marked for deletion first where mark is set.
Saved saveThrough(const std::string& directory, std::string& tempPath, const std::string& path,
                  const std::uint8_t* data, std::size_t size, const FileTime& modified, bool mark) {
    // CREATE_NEW: never write through a file someone else put at the temporary name, and never
    // remove one.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    for (int attempt = 0; attempt < TemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryName(directory, tempPath);
        temporary = wide::extendedPath(tempPath);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return Saved::No;
    // Marked for deletion from the start, so that however the run ends, it leaves no
    // temporary file; unmarked only once it is whole, just before it takes the picture's place.
    const bool marked = mark && deleteOnClose(file, true);
    const bool written = writeAll(file, data, size);
    if (written) setModificationTime(file, modified);
    if (!written || (marked && !deleteOnClose(file, false))) {
        CloseHandle(file);  // deletes it, where it is still marked
        if (!marked) removeSoon(temporary);
        return marked ? Saved::NotOnceMarked : Saved::No;
    }
    const std::wstring target = wide::extendedPath(path);
    if (renameOpenFileSoon(file, target)) {
        CloseHandle(file);
        return Saved::Yes;
    }
    // Where renaming through the handle is refused, by name once it is closed.
    if (CloseHandle(file) &&
        MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return Saved::Yes;
    }
    removeSoon(temporary);
    return Saved::No;
}

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileTime& modified) {
    if (!markRefused_) {
        const Saved saved = saveThrough(directory_, tempPath_, path, data, size, modified, true);
        if (saved != Saved::NotOnceMarked) return saved == Saved::Yes;
    }
    // Once a file is marked for deletion, closing it is the only operation the documentation
    // allows. NTFS and Wine allow more; a share's server, another file system or a filter driver
    // need not. Where a marked file could not be written or unmarked, and an unmarked one can,
    // this folder's files go unmarked: what a killed run leaves, the next run removes.
    // https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/ntddk/ns-ntddk-_file_disposition_information
    const bool saved =
        saveThrough(directory_, tempPath_, path, data, size, modified, false) == Saved::Yes;
    if (saved) markRefused_ = true;
    return saved;
}

void removeIfAbandoned(const std::string& path) {
    // A live run holds its temporary file open without delete sharing from its creation on, so
    // only one that no one holds can be deleted.
    (void)DeleteFileW(wide::extendedPath(path).c_str());
}

}  // namespace velmoria
