#include <windows.h>

#include <iterator>
#include <string>

#include "fileio/exception.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

// The codes are those of "System Error Codes (0-499)" and "(1700-3999)" on Microsoft Learn
// (learn.microsoft.com/windows/win32/debug/system-error-codes--0-499-); a removed card or stick
// gives codes outside this table (ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED,
// ERROR_NO_SUCH_DEVICE, ERROR_FILE_INVALID, ERROR_NOT_READY, ...), and Wine gives a Linux EIO as
// ERROR_NOACCESS: all of them are reported.
const FileOwnError FileOwnErrors[] = {
    {ERROR_FILE_NOT_FOUND, "it is not there (any more)"},
    {ERROR_PATH_NOT_FOUND, "a part of its path is not there"},
    {ERROR_DIRECTORY, "a part of its path is no folder"},
    {ERROR_ACCESS_DENIED, "the user may not read it, or it is a folder"},
    {ERROR_SHARING_VIOLATION, "another program is writing it"},
    {ERROR_LOCK_VIOLATION, "another program has locked it"},
    {ERROR_DELETE_PENDING, "it is being deleted"},
    {ERROR_INVALID_NAME, "its name is not one Windows takes"},
    {ERROR_BAD_PATHNAME, "its name is not one Windows takes"},
    {ERROR_FILENAME_EXCED_RANGE, "its name is longer than the system takes"},
    {ERROR_CANT_RESOLVE_FILENAME, "it is a link that loops"},
    {ERROR_CANT_ACCESS_FILE, "it is a link Windows cannot follow"},
};
const std::size_t FileOwnErrorCount = std::size(FileOwnErrors);

std::string systemWords(unsigned long error) {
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

}  // namespace velmoria
