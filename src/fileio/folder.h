#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmoria {

// Joins a folder and an entry's name in the paths the report prints.
extern const char PathSeparator[];

// The folder a run works in, held open for the run's length. Every entry of it is listed,
// opened, created, renamed and removed through this handle, never by the folder's name again:
// renaming the folder, or putting a link or a junction in its place, during a run neither hides
// its photos nor sends a picture elsewhere. On Windows it is also held without delete sharing,
// so that it cannot be renamed or removed at all. A Folder exists only once its folder is held.
class Folder {
  public:
    // The folder, held; else none, with the system's words for why in failure where the system
    // failed (too many open files, an I/O error, a device gone), and failure left empty where it
    // is missing, no folder or not to be read.
    static std::unique_ptr<Folder> open(const std::string& directory, std::string& failure);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The descriptor (Linux) or HANDLE (Windows) every entry is reached through.
    std::intptr_t handle() const { return handle_; }

    // An entry's path as the report names it: the folder as given, the separator, the name.
    std::string pathOf(const std::string& name) const { return path_ + PathSeparator + name; }

  private:
    Folder(std::intptr_t handle, const std::string& path) : handle_(handle), path_(path) {}
    std::intptr_t handle_;
    std::string path_;
};

}  // namespace velmoria
