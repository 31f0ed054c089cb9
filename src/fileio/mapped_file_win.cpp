#include <windows.h>

#include "fileio/guarded_views.h"
#include "fileio/mapped_file.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

HANDLE asHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool isOpen(std::intptr_t value) { return value != 0 && asHandle(value) != INVALID_HANDLE_VALUE; }

// Faults in our views. A read the system cannot satisfy (a network drive that drops, a failing
// disk) raises EXCEPTION_IN_PAGE_ERROR at the read; under Wine, a file that a Linux program
// shortened raises a read access violation instead. The handler puts zero pages in the view's
// place, so the bytes read as 0 and the read goes on, and the view records whether that was a read
// error. Faults elsewhere go on to the next handler; the table of views is shared with Linux
// (guarded_views.h).
LONG CALLBACK onPageError(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const bool pageError = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    const bool readViolation = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!(pageError || readViolation) || record->NumberParameters < 2 ||
        (readViolation && record->ExceptionInformation[0] != 0)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    guarded::View* view = guarded::find(address);
    if (!view || view->zeroed.load()) return EXCEPTION_CONTINUE_SEARCH;
    LARGE_INTEGER length = {};
    const std::uint64_t currentLength = GetFileSizeEx(asHandle(view->file.load()), &length)
                                            ? static_cast<std::uint64_t>(length.QuadPart)
                                            : guarded::UnknownLength;
    const auto judged = guarded::judge(*view, address, currentLength);
    if (judged == guarded::Fault::Retry) return EXCEPTION_CONTINUE_EXECUTION;
    // A view starts on an allocation boundary, so zero pages can be reserved in its place.
    auto* begin = reinterpret_cast<void*>(view->begin.load());  // NOLINT(performance-no-int-to-ptr)
    const std::size_t size = view->end.load() - view->begin.load();
    if (!UnmapViewOfFile(begin)) return EXCEPTION_CONTINUE_SEARCH;
    // Released by the destructor, which finds the view zeroed.
    const void* zeros = VirtualAlloc(begin, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    if (zeros != begin) return EXCEPTION_CONTINUE_SEARCH;  // cppcheck-suppress memleak
    view->zeroed.store(true);
    return EXCEPTION_CONTINUE_EXECUTION;  // cppcheck-suppress memleak
}

guarded::View* guard(const void* begin, const void* end, HANDLE file) {
    static const bool installed = AddVectoredExceptionHandler(1, onPageError) != nullptr;
    return installed ? guarded::add(begin, end, reinterpret_cast<std::intptr_t>(file)) : nullptr;
}

}  // namespace

MappedFile::MappedFile(const char* path)
    : fileHandle_(0),
      mappingHandle_(0),
      viewBegin_(nullptr),
      viewEnd_(nullptr),
      size_(0),
      sizeHigh_(0) {
    // Others may read the file while we hold it, but not write it, so the mapped bytes can
    // neither change nor vanish (but for programs outside Windows' rules: Linux ones, under
    // Wine). The exact name, at any length (wide_path_win.h).
    const HANDLE file = CreateFileW(wide::extendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throwOpenError(path, GetLastError());
    fileHandle_ = reinterpret_cast<std::intptr_t>(file);

    // Devices and pipes are not files to map; a failed length query leaves nothing to map.
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const DWORD sizeError = low == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    if (GetFileType(file) != FILE_TYPE_DISK || sizeError != NO_ERROR ||
        !canHold(std::uint64_t{high} << 32 | low)) {
        CloseHandle(file);
        throwOpenError(path, sizeError);
    }
    size_ = low;

    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throwOpenError(path, error);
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
    guard_ = guard(viewBegin_, viewEnd_, file);
}

MappedFile::~MappedFile() {
    if (guard_ && guard_->zeroed.load()) {
        VirtualFree(const_cast<std::uint8_t*>(viewBegin_), 0, MEM_RELEASE);
    } else {
        UnmapViewOfFile(viewBegin_);
    }
    guarded::remove(guard_);
    if (isOpen(fileHandle_)) CloseHandle(asHandle(fileHandle_));
    if (isOpen(mappingHandle_)) CloseHandle(asHandle(mappingHandle_));
}

bool MappedFile::readFailed() const { return guard_ && guard_->readFailed.load(); }

}  // namespace velmoria
