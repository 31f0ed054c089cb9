#include <windows.h>

#include "fileio/mapped_file.h"

namespace velmoria {

namespace {

HANDLE asHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool isOpen(std::intptr_t value) { return value != 0 && asHandle(value) != INVALID_HANDLE_VALUE; }

}  // namespace

MappedFile::MappedFile(const char* path)
    : fileHandle_(0),
      mappingHandle_(0),
      viewBegin_(nullptr),
      viewEnd_(nullptr),
      size_(0),
      sizeHigh_(0) {
    // Others may read the file while we hold it, but not write it, so the mapped bytes can
    // neither change nor vanish.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throwOpenError(path);
    fileHandle_ = reinterpret_cast<std::intptr_t>(file);

    // Devices and pipes are not files to map; a failed length query leaves nothing to map.
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (GetFileType(file) != FILE_TYPE_DISK ||
        (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)) {
        CloseHandle(file);
        throwOpenError(path);
    }
    size_ = low;
    sizeHigh_ = high;

    // Fails for an empty file, which cannot be mapped.
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        CloseHandle(file);
        throwOpenError(path);
    }
    mappingHandle_ = reinterpret_cast<std::intptr_t>(mapping);

    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        CloseHandle(file);
        CloseHandle(mapping);
        throwOpenError(path);
    }
    viewBegin_ = static_cast<const std::uint8_t*>(view);
    viewEnd_ = viewBegin_ + size_;
}

MappedFile::~MappedFile() {
    UnmapViewOfFile(viewBegin_);
    if (isOpen(fileHandle_)) CloseHandle(asHandle(fileHandle_));
    if (isOpen(mappingHandle_)) CloseHandle(asHandle(mappingHandle_));
}

}  // namespace velmoria
