/*
 * Tells what stands at a name in an open folder, reads a file's first bytes, and gets or sets the
 * times of a file already open. Names are converted from UTF-8 and opened relative to the folder's
 * handle. Handles opened here are closed here; those passed in stay open for the caller.
 */
#include <windows.h>

#include "fileio/entry_status.h"
#include "fileio/file_time_win.h"
#include "fileio/relative_file_win.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

// Other programs may go on reading, writing, renaming or deleting the file while it is open here.
constexpr ULONG AllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry's attributes, length and identity, the entry itself where options hold NoReparse.
// Attributes alone: no holder's share mode refuses that.
bool describe(const Folder& folder, const std::string& name, ULONG options,
              BY_HANDLE_FILE_INFORMATION& information, DWORD& error) {
    const HANDLE file = relative::open(reinterpret_cast<HANDLE>(folder.handle()),
                                       wide::fromUtf8(name), FILE_READ_ATTRIBUTES, AllSharing,
                                       relative::Open, relative::BackupIntent | options);
    const bool known = file != INVALID_HANDLE_VALUE && relative::identify(file, information);
    // Read before CloseHandle, which could change the thread's last error.
    error = known ? NO_ERROR : GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known;
}

}  // namespace

PathStatus statusOf(const Folder& folder, const std::string& name) {
    PathStatus result;
    BY_HANDLE_FILE_INFORMATION information = {};
    DWORD error = NO_ERROR;
    bool known = describe(folder, name, relative::NoReparse, information, error);
    result.link = known && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The second look follows the link and overwrites information, so attributes and length are
    // the target's, while result.link still describes the name itself.
    if (result.link) known = describe(folder, name, 0, information, error);
    if (!known) {
        // A reparse point whose target is missing holds nothing, but is there.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // A missing plain name gives Nothing and a link to a missing target gives Other, both with
        // error 0; ERROR_ACCESS_DENIED gives Unknown and is kept as the error.
        result.kind = missing ? (result.link ? PathStatus::Kind::Other : PathStatus::Kind::Nothing)
                              : PathStatus::Kind::Unknown;
        result.error = missing ? 0 : error;
        return result;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.kind = PathStatus::Kind::Other;
        return result;
    }
    result.kind = PathStatus::Kind::File;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32:
    // high 1 and low 5 give 4294967301.
    result.length = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    return result;
}

long firstBytesAt(const Folder& folder, const std::string& name, std::uint8_t* bytes,
                  std::size_t size, unsigned long& error) {
    const HANDLE file =
        relative::open(reinterpret_cast<HANDLE>(folder.handle()), wide::fromUtf8(name),
                       FILE_READ_DATA, AllSharing, relative::Open, relative::FileOnly);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return -1;
    }
    DWORD got = 0;
    // A zeroed OVERLAPPED makes the read start at offset 0.
    OVERLAPPED atStart = {};
    long result = -1;
    error = 0;
    // Anything that is no disk file skips the read and returns -1 with error 0.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        // With an OVERLAPPED, a read at the end of the file fails with ERROR_HANDLE_EOF; an empty
        // file thus gives 0, not -1.
        if (ReadFile(file, bytes, static_cast<DWORD>(size), &got, &atStart) ||
            GetLastError() == ERROR_HANDLE_EOF) {
            result = static_cast<long>(got);
        } else {
            error = GetLastError();
        }
    }
    CloseHandle(file);
    return result;
}

void setTimesOf(std::intptr_t held, const FileTime& modified) {
    FILETIME time = {};
    if (!filetime::toWindows(modified, time)) return;
    // The held file itself, opened again for its attributes, which no share mode guards, so that
    // a viewer that holds the picture is no hindrance; no name is looked up.
    const HANDLE file = ReOpenFile(reinterpret_cast<HANDLE>(held),
                                   FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, AllSharing, 0);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME created = {};
    FILETIME written = {};
    // Creation and write time must both match, else both are set; the nullptr leaves the access
    // time alone.
    const bool same = GetFileTime(file, &created, nullptr, &written) &&
                      CompareFileTime(&created, &time) == 0 &&
                      CompareFileTime(&written, &time) == 0;
    if (!same) (void)SetFileTime(file, &time, nullptr, &time);
    CloseHandle(file);
}

FileTime modificationTimeOf(std::intptr_t file) {
    FILETIME written = {};
    // The empty result has known false, so its zero seconds are not taken for 1970.
    if (!GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written)) return {};
    return filetime::fromWindows(written);
}

}  // namespace velmoria
