// rand_s, which draws from the system's random source.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/file_time_win.h"
#include "fileio/holder_wait_win.h"
#include "fileio/relative_file_win.h"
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

// A rename that may not replace found the name taken.
bool nameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// Renames the open file to name in folder, replacing what is there where replace is set: with POSIX
// semantics where the system has them (Windows 10 1709 and later, on NTFS), which replace a file
// that others hold open with delete sharing, as Explorer's thumbnailer and Defender do; else as
// Windows always has.
bool renameOpenFile(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    if (relative::rename(file, folder, name, true, replace)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || nameTaken(error)) {
        return false;
    }
    // Not offered here (before Windows 10 1709, on FAT, on some shares): the classic rename.
    return relative::rename(file, folder, name, false, replace);
}

// True where another program holds the file at name open, so that it cannot be replaced now
// (an open that shares nothing meets a sharing violation); false where the refusal is for good (a
// folder, a read-only file, the file's permissions), which waiting would not change.
bool heldByAnother(HANDLE folder, const std::wstring& name) {
    const HANDLE probe = relative::open(folder, name, FILE_READ_DATA, 0, relative::Open,
                                        relative::NoReparse | relative::BackupIntent);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Removes the file at name in folder, which no one else may hold; a virus scanner may hold a
// fresh file for a moment.
void removeSoon(HANDLE folder, const std::wstring& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const HANDLE file = relative::open(
            folder, name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            relative::Open, relative::FileOnly | relative::NoReparse);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return;
        if (file != INVALID_HANDLE_VALUE) {
            const bool marked = deleteOnClose(file, true);
            CloseHandle(file);
            if (marked) return;
        }
        Sleep(50);
    }
}

enum class Attempt { Yes, No, NameTaken, NotOnceMarked };

// One try at saving through a fresh temporary file, marked for deletion whenever it is not being
// renamed where mark is set. failure gets the system's words where it is not saved.
Attempt saveThrough(HANDLE folder, std::string& tempName, const std::wstring& target,
                    const std::uint8_t* data, std::size_t size, const FileTime& modified, bool mark,
                    bool replace, std::string& failure) {
    // FILE_CREATE: never write through a file someone else put at the temporary name, and never
    // remove one. Shared with no one, so that no clean-up of another run removes it.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    for (int attempt = 0; attempt < TemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryName(tempName);
        temporary = wide::fromUtf8(tempName);
        file = relative::open(folder, temporary, GENERIC_WRITE | DELETE, 0, relative::Create,
                              relative::FileOnly);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        failure = systemWords(GetLastError());
        return Attempt::No;
    }
    // Marked for deletion from the start, so that however the run ends, it leaves no temporary
    // file; unmarked only for the moment of each try to rename it.
    const bool marked = mark && deleteOnClose(file, true);
    if (!writeAll(file, data, size)) {
        failure = systemWords(GetLastError());
        CloseHandle(file);  // deletes it, where it is marked
        if (!marked) removeSoon(folder, temporary);
        return marked ? Attempt::NotOnceMarked : Attempt::No;
    }
    setModificationTime(file, modified);
    HolderWait wait;  // for a holder of the old picture (holder_wait_win.h)
    // What a holder that is gone by the time it is looked for may cost: about 0.15 s.
    constexpr int TriesFree = 4;
    int triesFree = 0;
    for (;;) {
        if (marked && !deleteOnClose(file, false)) {
            failure = systemWords(GetLastError());
            CloseHandle(file);
            return Attempt::NotOnceMarked;
        }
        if (renameOpenFile(file, folder, target, replace)) break;
        const DWORD error = GetLastError();
        if (marked) (void)deleteOnClose(file, true);
        if (!replace && nameTaken(error)) {
            failure = systemWords(error);
            CloseHandle(file);
            if (!marked) removeSoon(folder, temporary);
            return Attempt::NameTaken;
        }
        // Only a holder is waited for; anything else is reported at once. A holder may let go
        // between the rename and the look that finds none, and another take its place (a second
        // run that examines the picture, then replaces it): a few short tries more, then.
        const bool held = error == ERROR_SHARING_VIOLATION ||
                          (error == ERROR_ACCESS_DENIED && heldByAnother(folder, target));
        const bool mayBeHeld = held || (error == ERROR_ACCESS_DENIED && triesFree < TriesFree);
        if (!held) ++triesFree;
        if (!mayBeHeld || !wait.again()) {
            failure = systemWords(error);
            CloseHandle(file);
            if (!marked) removeSoon(folder, temporary);
            return Attempt::No;
        }
    }
    // A finished picture is no secret: the handle that shares nothing goes at once, so that
    // another run may look at the picture even where the share is slow. NTFS and FAT give a name
    // that was deleted or renamed away and made again shortly after the creation time it had
    // (tunnelling, Microsoft KB 172190): the photo's time again, now that the picture has the
    // name, through a handle of attributes alone, which no holder's share mode refuses. Wine
    // keeps no such cache.
    // https://learn.microsoft.com/en-us/windows/win32/sysinfo/file-times
    CloseHandle(file);
    const HANDLE picture = relative::open(folder, target, FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          relative::Open, relative::FileOnly | relative::NoReparse);
    if (picture != INVALID_HANDLE_VALUE) {
        setModificationTime(picture, modified);
        CloseHandle(picture);
    }
    return Attempt::Yes;
}

}  // namespace

WholeFileWriter::Saved WholeFileWriter::write(const std::string& name, const std::uint8_t* data,
                                              std::size_t size, const FileTime& modified,
                                              Replacing replacing, std::string& failure) {
    const auto folder = reinterpret_cast<HANDLE>(folder_.handle());
    const std::wstring target = wide::fromUtf8(name);
    const bool replace = replacing == Replacing::Anything;
    const auto outcome = [](Attempt saved) {
        return saved == Attempt::Yes         ? WholeFileWriter::Saved::Yes
               : saved == Attempt::NameTaken ? WholeFileWriter::Saved::NameTaken
                                             : WholeFileWriter::Saved::No;
    };
    if (!markRefused_) {
        const Attempt saved =
            saveThrough(folder, tempName_, target, data, size, modified, true, replace, failure);
        if (saved != Attempt::NotOnceMarked) return outcome(saved);
    }
    // Once a file is marked for deletion, closing it is the only operation the documentation
    // allows. NTFS and Wine allow more; a share's server, another file system or a filter driver
    // need not. Where a marked file could not be written or unmarked, and an unmarked one can,
    // this folder's files go unmarked: what a killed run leaves, the next run removes.
    // https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/ntddk/ns-ntddk-_file_disposition_information
    const Attempt saved =
        saveThrough(folder, tempName_, target, data, size, modified, false, replace, failure);
    if (saved == Attempt::Yes) markRefused_ = true;
    return outcome(saved);
}

void removeIfAbandoned(const Folder& folder, const std::string& name, MayBePhoto mayBePhoto) {
    // A live run holds its temporary file open without sharing from its creation on, so only one
    // that no one holds can be opened for deletion. Opened without write sharing, so that its
    // first bytes stay what they were read as until it is gone.
    const HANDLE file =
        relative::open(reinterpret_cast<HANDLE>(folder.handle()), wide::fromUtf8(name),
                       DELETE | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, relative::Open,
                       relative::FileOnly | relative::NoReparse);
    if (file == INVALID_HANDLE_VALUE) return;
    LeftoverEvidence evidence;
    evidence.regularFile = true;  // a file (FileOnly), not a reparse point (NoReparse)
    evidence.noLiveHolder = true;
    evidence.quietLongEnough = true;
    std::uint8_t first[4] = {};
    DWORD got = 0;
    evidence.firstBytesRead = ReadFile(file, first, sizeof first, &got, nullptr) != 0;
    evidence.mayBePhoto = !evidence.firstBytesRead || mayBePhoto(first, got);
    if (abandoned(evidence)) (void)deleteOnClose(file, true);
    CloseHandle(file);
}

}  // namespace velmoria
