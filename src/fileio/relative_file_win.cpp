/*
 * Opens, renames and identifies files through handles, with names taken relative to a folder's
 * handle. open() and rename() call NT directly, which reports failure as a returned NTSTATUS, and
 * turn that into a Win32 last error, so that callers handle it as after any Win32 call.
 */
#include "fileio/relative_file_win.h"

#include <winternl.h>

#include <cstring>
#include <vector>

namespace velmoria::relative {

HANDLE open(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
            ULONG disposition, ULONG options) {
    UNICODE_STRING objectName = {};
    // The lengths count bytes without a terminator: with two-byte characters, a name of 5
    // characters gives 10.
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.Length = bytes;
    objectName.MaximumLength = bytes;
    // The field is not const, hence the cast; it points into name, which must live until the call
    // returns.
    objectName.Buffer = const_cast<wchar_t*>(name.c_str());
    OBJECT_ATTRIBUTES attributes = {};
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE file = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT, with SYNCHRONIZE: reads and writes wait as CreateFileW's do.
    constexpr ULONG Synchronous = 0x20;
    const NTSTATUS result =
        NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &status, nullptr,
                     FILE_ATTRIBUTE_NORMAL, share, disposition, options | Synchronous, nullptr, 0);
    // Errors and warnings are negative; success and informational codes are not.
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool rename(HANDLE file, HANDLE folder, const std::wstring& name, bool posix, bool replace) {
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // The vector starts zeroed, so the bytes not set below stay 0. The name's bytes come on top of
    // the structure's own size.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, name.c_str(), bytes);
    // FileRenameInformationEx reads a word of flags where FileRenameInformation reads its
    // BOOLEAN: FILE_RENAME_REPLACE_IF_EXISTS, FILE_RENAME_POSIX_SEMANTICS.
    const ULONG flags = (replace ? 0x1 : 0) | 0x2;
    // With replace the flags are 0x1 | 0x2 = 3, without it 2. The classic form sets only the
    // BOOLEAN at the same place.
    if (posix) {
        std::memcpy(buffer.data(), &flags, sizeof flags);
    } else {
        rename->ReplaceIfExists = replace ? TRUE : FALSE;
    }
    constexpr auto RenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
    constexpr auto RenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
    IO_STATUS_BLOCK status = {};
    const NTSTATUS result =
        NtSetInformationFile(file, &status, buffer.data(), static_cast<ULONG>(buffer.size()),
                             posix ? RenameInformationEx : RenameInformation);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return false;
    }
    return true;
}

bool identify(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    return GetFileInformationByHandle(file, &information) != 0;
}

}  // namespace velmoria::relative
