#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fileio/entry_status.h"
#include "fileio/folder.h"

namespace velmoria {

namespace guarded {
struct View;
}

// Read-only, bounds-tested access to every byte of one file through a memory mapping of the
// whole file. Construction opens and maps, or throws Exception having released what it took.
class MappedFile {
  public:
    // The entry name of the folder, reached through the folder's handle. Throws
    // Exception("Error while opening file <path>\nCheck existence and access\n"), the path as the
    // folder gives it (Folder::pathOf), when the entry is missing, unreadable, empty, a folder or
    // anything but a regular file, 4 GiB or longer, or when it cannot be mapped whole; with the
    // system's error where it gave one. A file whose file system refuses to map it is read into
    // memory instead: its first `wanted` bytes, all the caller reads of it.
    //
    // How the bytes are reached: Map maps the file (but where the file system refuses); Read
    // reads them into memory, the first page at once and the rest of the first `wanted` bytes at
    // readAhead(), so that size() grows then (Linux: threads that map and unmap contend for the
    // process's address space, and every unmap interrupts the others; Windows maps either way).
    enum class Access { Map, Read };
    MappedFile(const Folder& folder, const std::string& name, std::uint32_t wanted = UINT32_MAX,
               Access access = Access::Map);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    virtual ~MappedFile();

    // How many bytes the file offers: its length; less where the file was shortened before it
    // was mapped (Windows), or where it could not be mapped and is longer than `wanted`.
    std::uint32_t size() const { return size_; }

    // The byte at index, or 0 past the end. Inline so that a loop of reads compiles to loads.
    std::uint8_t operator[](std::uint32_t index) const {
        return index < size_ ? viewBegin_[index] : std::uint8_t{0};
    }

    // The file's size() bytes, for readers that take memory and read no further than told.
    const std::uint8_t* data() const { return viewBegin_; }

    // The count bytes from index on, where all of them lie within the file; else nullptr. For
    // the library calls that take memory, which read no further than they are told.
    const std::uint8_t* bytesAt(std::uint32_t index, std::uint32_t count) const {
        return count <= size_ && index <= size_ - count ? viewBegin_ + index : nullptr;
    }

    // True when a byte could not be read from the file (a failing disk, a share that dropped): it
    // then read as 0. Bytes that vanished because another process shortened the file also read
    // as 0, but are no read error.
    bool readFailed() const { return !readFailure().empty(); }
    // Where the file is read (Access::Read): the read failed with an error of the file's own
    // (FileOwnErrors: it is gone, or not to be read), as if it were not there.
    bool readFailedForTheFile() const;
    // The system's words for the read error, or empty where there was none.
    std::string readFailure() const;

    // The caller is about to read the first count bytes: where the file is read (Access::Read),
    // they are read now, in one go, and size() grows to them (or to the file's length).
    void readAhead(std::uint32_t count);

    // When the file was last written: for a photo, when the player took it.
    FileTime modificationTime() const { return modificationTimeOf(fileHandle_); }
    // Gives this very file modified as its times, where they differ (setTimesOf): through the
    // handle it was read through, so that a file put at its name since keeps its own.
    void setTimes(const FileTime& modified) const { setTimesOf(fileHandle_, modified); }

    // Whether a regular file of this length can be opened at all: a file of length 0 cannot be
    // mapped, and one of 4 GiB or more does not fit the 32-bit size.
    static constexpr bool canHold(std::uint64_t length) {
        return length > 0 && length <= UINT32_MAX;
    }

  private:
    // Opens name in folder (a descriptor or HANDLE), shown as path in the error.
    void open(std::intptr_t folder, const std::string& name, const std::string& path,
              std::uint32_t wanted, Access access);
    // Throws the one error every failure to open or map gives; error is the system's error
    // number (errno, GetLastError()), or 0 where the file is unsuitable.
    [[noreturn]] static void throwOpenError(const std::string& path, unsigned long error = 0);

    std::intptr_t fileHandle_;  // a descriptor on Linux, a HANDLE on Windows
    // The mapping object on Windows; Linux needs none.
    [[maybe_unused]] std::intptr_t mappingHandle_;
    const std::uint8_t* viewBegin_;
    const std::uint8_t* viewEnd_;  // viewBegin_ plus what was mapped or copied
    std::uint32_t size_;
    std::uint32_t sizeHigh_;
    guarded::View* guard_ = nullptr;        // the view's entry for the fault handler
    std::unique_ptr<std::uint8_t[]> copy_;  // the bytes, where the file is read, not mapped
    std::uint32_t copyLength_ = 0;          // how many bytes the copy holds room for
    int copyError_ = 0;                     // the error that cut the copy short
};

}  // namespace velmoria
