#pragma once

#include <cstdint>
#include <string>

namespace velmoria {

// Joins a folder and an entry's name.
extern const char PathSeparator[];

// The folder that the command line's argument names, in the form that entries' names are joined
// to with PathSeparator. On Windows a bare drive ("Y:") means that drive's current folder, which
// joining would turn into its root; everything else is the argument itself.
std::string resolveFolder(const std::string& argument);

// The folder a run works in, held for the run's length, so that every file of it is reached in
// the folder that was opened, not by its name: renaming the folder, or putting a link in its
// place, during a run neither hides the rest of its photos nor sends a picture elsewhere. On
// Linux the folder becomes the working folder (the one before is given back at the end); on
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
    std::intptr_t held_;      // the folder: a descriptor on Linux, a HANDLE on Windows
    std::intptr_t previous_;  // Linux: the working folder before, to give back
    std::string reach_;
};

}  // namespace velmoria
