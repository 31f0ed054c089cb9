/*
 * Looks up a name in a held folder through a short-lived handle, and reads the modification time
 * of a file the caller already has open. Failures are returned as values, and the caller's handle
 * stays open.
 */
#include <windows.h>

#include "fileio/file_time_win.h"
#include "fileio/path_status.h"
#include "fileio/relative_file_win.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

PathStatus statusOf(const Folder& folder, const std::string& name) {
    if (!folder.held()) return {PathStatus::Kind::Unknown, 0};
    // Attributes alone: no holder's share mode refuses that.
    const HANDLE file =
        relative::open(reinterpret_cast<HANDLE>(folder.handle()), wide::fromUtf8(name),
                       FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       relative::Open, relative::BackupIntent);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace it.
        const DWORD error = GetLastError();
        return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                    ? PathStatus::Kind::Nothing
                    : PathStatus::Kind::Unknown,
                0};
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = relative::identify(file, information);
    // Closed before the result is tested, so each return below leaves no handle behind.
    CloseHandle(file);
    if (!known) return {PathStatus::Kind::Unknown, 0};
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {PathStatus::Kind::Other, 0};
    }
    // Widened before the shift, which a 32-bit value could not take: high 1 and low 5 give
    // 4294967301.
    return {PathStatus::Kind::File,
            std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow};
}

FileTime modificationTimeOf(std::intptr_t file) {
    FILETIME written = {};
    if (!GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written)) return {};
    return filetime::fromWindows(written);
}

}  // namespace velmoria
