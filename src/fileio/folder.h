#pragma once

#include <cstdint>
#include <string>

namespace velmoria {

// The folder a run works in, held for the run's length, so that every file of it is reached in
// the folder that was opened, not by its name: renaming the folder, or putting a link in its
// place, during a run neither hides the rest of its photos nor sends a picture elsewhere. On
// POSIX the folder becomes the working folder (the one before is given back at the end); on
// Windows it is held open without delete sharing, so that it cannot be renamed or removed.
class Folder {
  public:
    explicit Folder(const std::string& directory);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // What the folder's entries are reached by, joined with PathSeparator: "." where the folder
    // is the working folder, else the directory as given.
    const std::string& reach() const { return reach_; }

  private:
    std::intptr_t held_;      // the folder: a descriptor on POSIX, a HANDLE on Windows
    std::intptr_t previous_;  // POSIX: the working folder before, to give back
    std::string reach_;
};

}  // namespace velmoria
