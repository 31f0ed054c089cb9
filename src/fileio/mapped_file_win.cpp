#include <windows.h>

#include <algorithm>
#include <new>

#include "fileio/exception.h"
#include "fileio/guarded_views.h"
#include "fileio/holder_wait_win.h"
#include "fileio/mapped_file.h"
#include "fileio/relative_file_win.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

HANDLE asHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool isOpen(std::intptr_t value) { return value != 0 && asHandle(value) != INVALID_HANDLE_VALUE; }

}  // namespace

namespace guarded {

// A read the system cannot satisfy (a network drive that drops, a failing disk) raises
// EXCEPTION_IN_PAGE_ERROR at the read; under Wine, a file that a Linux program shortened raises
// a read access violation instead. run_signals_win.cpp hands either here: zero pages go in the
// view's place, so the bytes read as 0 and the read goes on.
bool mend(std::uintptr_t address) {
    View* view = find(address);
    if (!view || view->zeroed.load()) return false;
    LARGE_INTEGER length = {};
    const std::uint64_t currentLength = GetFileSizeEx(asHandle(view->file.load()), &length)
                                            ? static_cast<std::uint64_t>(length.QuadPart)
                                            : UnknownLength;
    if (judge(*view, address, currentLength) == Fault::Retry) return true;
    // A view starts on an allocation boundary, so zero pages can be reserved in its place.
    auto* begin = reinterpret_cast<void*>(view->begin.load());  // NOLINT(performance-no-int-to-ptr)
    const std::size_t size = view->end.load() - view->begin.load();
    if (!UnmapViewOfFile(begin)) return false;
    // Released by the destructor, which finds the view zeroed.
    const void* zeros = VirtualAlloc(begin, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    if (zeros != begin) return false;  // cppcheck-suppress memleak
    view->zeroed.store(true);
    return true;  // cppcheck-suppress memleak
}

}  // namespace guarded

namespace {

// Reads the file's bytes from `from` up to length; returns 0, or the error that cut the read
// short. Every byte not read is 0: a file shorter by now leaves zeros, as a read error does.
DWORD readRange(HANDLE file, std::uint8_t* bytes, std::uint32_t from, std::uint32_t length) {
    std::uint32_t done = from;
    DWORD error = 0;
    while (done < length) {
        OVERLAPPED at = {};
        at.Offset = done;
        DWORD got = 0;
        if (!ReadFile(file, bytes + done, length - done, &got, &at)) {
            error = GetLastError();
            if (error == ERROR_HANDLE_EOF) error = 0;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    std::fill(bytes + done, bytes + length, std::uint8_t{0});
    return error;
}

}  // namespace

void MappedFile::open(std::intptr_t folder, const std::string& name, const std::string& path,
                      std::uint32_t wanted, Access access) {
    // Others may read the file while we hold it, but not write it, so the mapped bytes can
    // neither change nor vanish (but for programs outside Windows' rules: Linux ones, under
    // Wine). The entry of the held folder, by its exact name.
    // A program that holds the file for a moment refuses the share mode: waited for as a save
    // waits for one (holder_wait_win.h).
    HolderWait wait;
    HANDLE file = INVALID_HANDLE_VALUE;
    do {
        file = relative::open(asHandle(folder), wide::fromUtf8(name), GENERIC_READ, FILE_SHARE_READ,
                              relative::Open, relative::FileOnly);
    } while (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION &&
             wait.again());
    if (file == INVALID_HANDLE_VALUE) throwOpenError(path, GetLastError());
    fileHandle_ = reinterpret_cast<std::intptr_t>(file);

    // Devices and pipes are not files to map; a failed length query leaves nothing to map, nor
    // does a type query that failed (FILE_TYPE_UNKNOWN with an error: a card pulled out), which
    // is the system's failure, not the file's.
    // https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-getfiletype
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    DWORD error = low == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(file);
    if (error == NO_ERROR && type == FILE_TYPE_UNKNOWN) error = GetLastError();
    if (type != FILE_TYPE_DISK || error != NO_ERROR || !canHold(std::uint64_t{high} << 32 | low)) {
        CloseHandle(file);
        throwOpenError(path, error);
    }
    size_ = low;

    if (access == Access::Read) {
        // Read, not mapped: a view mended where a read faults is unmapped and its zero pages
        // reserved in its place, which another thread's mapping may take meanwhile. The first
        // page at once, the rest of the wanted bytes at readAhead().
        copyLength_ = std::min(size_, wanted);
        copy_.reset(new (std::nothrow) std::uint8_t[copyLength_]);
        if (!copy_) {
            CloseHandle(file);
            throwOpenError(path, ERROR_NOT_ENOUGH_MEMORY);
        }
        constexpr std::uint32_t Page = 4096;
        viewBegin_ = copy_.get();
        viewEnd_ = viewBegin_ + copyLength_;
        size_ = std::min(copyLength_, Page);
        copyError_ = static_cast<int>(readRange(file, copy_.get(), 0, size_));
        return;
    }

    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        // An empty file cannot be mapped (ERROR_FILE_INVALID): one that another program emptied
        // since its length was asked is unsuitable, not a failure of the system, which a removed
        // card also gives as ERROR_FILE_INVALID.
        // https://learn.microsoft.com/en-us/windows/win32/api/memoryapi/nf-memoryapi-createfilemappingw
        const DWORD error = GetLastError();
        LARGE_INTEGER now = {};
        const bool emptied =
            error == ERROR_FILE_INVALID && GetFileSizeEx(file, &now) && now.QuadPart == 0;
        CloseHandle(file);
        throwOpenError(path, emptied ? 0 : error);
    }
    mappingHandle_ = reinterpret_cast<std::intptr_t>(mapping);

    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        CloseHandle(mapping);
        throwOpenError(path, error);
    }
    // A file shortened between the length query and the mapping gives a smaller view: no read
    // may go past what is mapped, so the bytes that vanished read as 0.
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(view, &region, sizeof region) != 0 && region.RegionSize < size_) {
        size_ = static_cast<std::uint32_t>(region.RegionSize);
    }
    viewBegin_ = static_cast<const std::uint8_t*>(view);
    viewEnd_ = viewBegin_ + size_;
    guard_ = guarded::add(viewBegin_, viewEnd_, reinterpret_cast<std::intptr_t>(file));
}

MappedFile::~MappedFile() {
    if (copy_) {
        // Nothing mapped.
    } else if (guard_ && guard_->zeroed.load()) {
        VirtualFree(const_cast<std::uint8_t*>(viewBegin_), 0, MEM_RELEASE);
    } else {
        UnmapViewOfFile(viewBegin_);
    }
    guarded::remove(guard_);
    if (isOpen(fileHandle_)) CloseHandle(asHandle(fileHandle_));
    if (isOpen(mappingHandle_)) CloseHandle(asHandle(mappingHandle_));
}

std::string MappedFile::readFailure() const {
    if (copy_) return copyError_ != 0 ? systemWords(static_cast<unsigned long>(copyError_)) : "";
    return guard_ && guard_->readFailed.load() ? systemWords(ERROR_READ_FAULT) : "";
}

// A view reads what is touched, in clusters of its own; a copy reads the rest of what it wants.
void MappedFile::readAhead(std::uint32_t count) {
    const std::uint32_t upTo = std::min(copyLength_, count);
    if (!copy_ || upTo <= size_ || copyError_ != 0) return;
    copyError_ = static_cast<int>(readRange(asHandle(fileHandle_), copy_.get(), size_, upTo));
    size_ = upTo;
}

}  // namespace velmoria
