#include <windows.h>

#include <cstdlib>
#include <string>

#include "fileio/platform.h"

namespace velmoria {

const char PathSeparator[] = "\\";

void prepareProcess() {
    // The embedded manifest makes UTF-8 the process code page, so that the narrow calls take
    // any file name; the console must show names in the same code page.
    if (GetACP() == CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

struct DirectoryListing::State {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA record = {};
    bool recordPending = false;  // the first entry comes with the search handle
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
    if (!state_->recordPending && !FindNextFileA(state_->find, &state_->record)) return false;
    state_->recordPending = false;
    entry.name.assign(state_->record.cFileName);
    entry.kind = (state_->record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? EntryKind::Folder
                     : EntryKind::File;
    return true;
}

WholeFileWriter::WholeFileWriter(const std::string& directory)
    : tempPath_(directory + PathSeparator + ".velmoria-photos-" +
                std::to_string(GetCurrentProcessId()) + ".tmp") {}

namespace {

HANDLE createTemporary(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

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
    // CREATE_NEW: never write through a file someone else put at the temporary name.
    HANDLE file = createTemporary(tempPath_);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // Left by an earlier run that died with our process id; it is no one's now.
        DeleteFileA(tempPath_.c_str());
        file = createTemporary(tempPath_);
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

void pauseBeforeExit() {
    // The command interpreter's own prompt and wait, so that a window opened by dropping a
    // folder on the program stays until the user has read it.
    (void)std::system("pause");
}

}  // namespace velmoria
