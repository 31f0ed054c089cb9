#include <windows.h>

#include "fileio/file_time_win.h"
#include "fileio/path_status.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

PathStatus statusOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wide::extendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                    ? PathStatus::Kind::Nothing
                    : PathStatus::Kind::Unknown,
                0};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {PathStatus::Kind::Other, 0};
    return {PathStatus::Kind::File, std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
}

FileTime modificationTimeOf(std::intptr_t file) {
    FILETIME written = {};
    if (!GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written)) return {};
    return filetime::fromWindows(written);
}

}  // namespace velmoria
