#include <windows.h>

#include <string>

#include "fileio/platform.h"
#include "fileio/temporary_name.h"

namespace velmoria {

const char PathSeparator[] = "\\";

std::string resolveFolder(const std::string& argument) {
    const bool bareDrive =
        argument.size() == 2 && argument[1] == ':' &&
        ((argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z'));
    if (!bareDrive) return argument;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(argument.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return argument;
    std::string folder(full, length);
    // A drive's root comes with its separator, which joining adds again.
    if (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
    return folder;
}

struct DirectoryListing::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA record = {};
    bool recordPending = false;  // the first entry comes with the search handle
    bool failed = false;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    state_->find = FindFirstFileA((directory + PathSeparator + "*").c_str(), &state_->record);
    state_->recordPending = state_->find != INVALID_HANDLE_VALUE;
}

DirectoryListing::~DirectoryListing() {
    if (state_->find != INVALID_HANDLE_VALUE) FindClose(state_->find);
}

bool DirectoryListing::next(DirectoryEntry& entry) {
    if (state_->find == INVALID_HANDLE_VALUE) return false;
    if (!state_->recordPending && !FindNextFileA(state_->find, &state_->record)) {
        state_->failed = GetLastError() != ERROR_NO_MORE_FILES;
        return false;
    }
    state_->recordPending = false;
    entry.name.assign(state_->record.cFileName);
    if (entry.name.find_first_of("\\/") != std::string::npos) {
        // Not a Windows name: joined to the folder it would name a path outside it.
        entry.kind = EntryKind::Other;
    } else if ((state_->record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.kind = EntryKind::File;
    }
    return true;
}

bool DirectoryListing::failed() const { return state_->failed; }

PathContent inspectPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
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

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // CREATE_NEW: never write through a file someone else put at the temporary name, and never
    // remove one.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < TemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryName(directory_, tempPath_);
        file = CreateFileA(tempPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = writeAll(file, data, size);
    const bool closed = CloseHandle(file) != 0;
    if (written && closed &&
        MoveFileExA(tempPath_.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    DeleteFileA(tempPath_.c_str());
    return false;
}

}  // namespace velmoria
