#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/folder_listing.h"
#include "fileio/relative_file_win.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

// Whether name reaches the very entry the listing gave as number id.
bool reaches(HANDLE folder, const std::wstring& name, const LARGE_INTEGER& id) {
    const HANDLE file = relative::open(folder, name, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       relative::Open, relative::BackupIntent);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool same = relative::identify(file, information) &&
                      information.nFileIndexHigh == static_cast<DWORD>(id.HighPart) &&
                      information.nFileIndexLow == id.LowPart;
    CloseHandle(file);
    return same;
}

// The name to reach an entry by whose name Windows refuses (a Linux name seen through Wine): the
// name itself where the system opens it (Wine does "a:b"); else its short name, where that names
// this very entry, since another file's long name may be the same ("A_B~~GMW" beside "a*b");
// else none, and the entry is passed over as one that cannot be read.
bool reachableName(HANDLE folder, const FILE_ID_BOTH_DIR_INFO& record, const std::wstring& name,
                   std::string& nameToOpen) {
    if (reaches(folder, name, record.FileId)) {
        nameToOpen = wide::toUtf8(name.c_str());
        return true;
    }
    const std::wstring shortName(record.ShortName, record.ShortNameLength / sizeof(wchar_t));
    if (shortName.empty() || !reaches(folder, shortName, record.FileId)) return false;
    nameToOpen = wide::toUtf8(shortName.c_str());
    return true;
}

void addEntry(FolderListing& listing, HANDLE folder, const FILE_ID_BOTH_DIR_INFO& record) {
    const std::wstring wideName(record.FileName, record.FileNameLength / sizeof(wchar_t));
    const std::string name = wide::toUtf8(wideName.c_str());
    const std::wstring shortName(record.ShortName, record.ShortNameLength / sizeof(wchar_t));
    const bool refused = std::any_of(name.begin(), name.end(), [](char c) {
        return (c >= 0 && c < 32) || std::strchr("<>:\"|?*", c) != nullptr;
    });
    std::string nameToOpen = name;
    EntryKind kind = (record.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder
                                                                             : EntryKind::File;
    // A name with a separator is no Windows name: it would name a path outside the folder.
    if (name.find_first_of("\\/") != std::string::npos ||
        (refused && !reachableName(folder, record, wideName, nameToOpen))) {
        kind = EntryKind::Other;
    }
    listing.add(name, kind, wide::toUtf8(shortName.c_str()), nameToOpen);
}

}  // namespace

FolderListing listFolder(const Folder& folder) {
    FolderListing listing;
    // Read through the held handle, a buffer of records at a time, from the start.
    // https://learn.microsoft.com/en-us/windows/win32/api/winbase/nf-winbase-getfileinformationbyhandleex
    const auto handle = reinterpret_cast<HANDLE>(folder.handle());
    std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES) listing.failure = systemWords(error);
            break;
        }
        kind = FileIdBothDirectoryInfo;
        // Each record starts on an 8-byte boundary of the buffer, as the system lays them out.
        for (std::size_t at = 0;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            addEntry(listing, handle, *record);
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
    }
    return listing;
}

}  // namespace velmoria
