#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/folder.h"

// What stands at a name in a folder and when a file was written, one implementation file per
// platform.
namespace velmoria {

// What stands at a name in the folder, looked at without opening it. Links are judged by their
// target.
struct PathStatus {
    enum class Kind {
        Nothing,  // no such name
        File,     // a regular file (on Windows anything but a folder)
        Other,    // a folder, a FIFO, a device, a socket, a link to nothing
        Unknown,  // the name exists, or may, but could not be looked at
    };
    Kind kind = Kind::Nothing;
    std::uint64_t length = 0;  // a File's length
    bool link = false;         // the name itself is a link (a reparse point on Windows)
    unsigned long error = 0;   // why it is Unknown: errno, GetLastError()
};
PathStatus statusOf(const Folder& folder, const std::string& name);

// Reads the first bytes (up to size; fewer where it is shorter) of the file at name, links
// followed, without mapping it: for a file too long to map, whose first bytes still tell whether
// it is a photo. The count read, or -1 with error set (errno, GetLastError()); a FIFO or a device
// found there by now is not read (error 0).
long firstBytesAt(const Folder& folder, const std::string& name, std::uint8_t* bytes,
                  std::size_t size, unsigned long& error);

// When a file's content was last written, to the precision the file system keeps: seconds since
// 1970 (negative before it) and the nanoseconds past them.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool known = false;  // false where the system did not tell it
};

// The modification time of the open file (a descriptor on Linux, a HANDLE on Windows).
FileTime modificationTimeOf(std::intptr_t file);

// Gives the open file (a descriptor on Linux, a HANDLE on Windows) modified as its times, as a
// written picture gets them, where they differ: the very file judged through that handle,
// whatever has its name by now. A file system that refuses is no failure of the picture.
void setTimesOf(std::intptr_t file, const FileTime& modified);

}  // namespace velmoria
