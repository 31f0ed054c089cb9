// velmoria-photos: converts the photos that Velmoria saves in a folder into 320 x 228 BMP
// pictures beside them.

#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/saved_pictures.h"
#include "app/terminal_text.h"
#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"
#include "fileio/path_status.h"
#include "fileio/whole_file_writer.h"
#include "photo/saved_photo.h"

namespace {

using namespace velmoria;

constexpr int TargetWidth = 320;
constexpr int TargetHeight = 228;

void printUsage(const char* programName) {
    std::cout << "It converts the photos only visible in game in bmp. Copy images in a folder and "
                 "run the program."
              << std::endl;
    std::cout << "Usage: " << programName << " directory path without last \"\\\". " << std::endl;
    std::cout << "For current directory, use \".\"." << std::endl;
}

// True when the folder lists an entry of exactly this name. A name that the system finds but
// does not list reached another entry. A listing that fails tells nothing: false.
bool listsExactly(const std::string& directory, const std::string& name) {
    DirectoryListing listing(directory);
    DirectoryEntry entry;
    while (listing.next(entry)) {
        if (entry.name == name || entry.fileName == name) return true;
    }
    return false;
}

// Texts as each stream should get them: the exact bytes for a file or a pipe, harmless ones for
// a terminal.
class Display {
  public:
    Display()
        : outputIsTerminal_(isTerminal(Stream::Output)),
          errorsAreTerminal_(isTerminal(Stream::Errors)) {}
    const std::string& output(const std::string& text) {
        return outputIsTerminal_ ? shownOnTerminal(text, shown_) : text;
    }
    const std::string& errors(const std::string& text) {
        return errorsAreTerminal_ ? shownOnTerminal(text, shown_) : text;
    }

  private:
    bool outputIsTerminal_;
    bool errorsAreTerminal_;
    std::string shown_;
};

// The run's long-lived objects, made once: the source header views the buffer that every photo
// is unpacked into.
class Converter {
  public:
    // Entries of the folder are reached by reach (see Folder).
    explicit Converter(const std::string& reach)
        : buffer_(PhotoBytes),
          source_(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3,
                  buffer_.data(), std::size_t{PhotoWidth} * PhotoChannels),
          target_(TargetHeight, TargetWidth, CV_8UC3),
          reach_(reach),
          writer_(reach) {}
    // The source header views this object's own buffer.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the photo in file, which the report calls path, into the picture that the report
    // calls outputPath and that is reached by picture; reports the result as the second line of
    // the photo's block. Returns false when the picture was not saved.
    bool convert(const MappedFile& file, std::uint32_t pixelOffset, const std::string& path,
                 const std::string& outputPath, const std::string& picture) {
        // A whole photo's pixels are swapped from red, green, blue by the library's vectorised
        // conversion, to the very bytes unpackPhoto gives, at an eighth of its cost; a photo
        // that is cut short is unpacked, its missing pixels black.
        if (const std::uint8_t* pixels = file.bytesAt(pixelOffset, PhotoBytes)) {
            const cv::Mat rgb(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3,
                              const_cast<std::uint8_t*>(pixels));
            cv::cvtColor(rgb, source_, cv::COLOR_RGB2BGR);
        } else {
            unpackPhoto(file, pixelOffset, buffer_.data());
        }
        if (file.readFailed()) return fail(" failed. Could not read file: ", path);
        cv::resize(source_, target_, target_.size(), 0, 0, cv::INTER_CUBIC);
        if (!cv::imencode(".bmp", target_, encoded_) || !mayReplace(picture) ||
            !writer_.write(picture, encoded_.data(), encoded_.size(), file.modificationTime())) {
            return fail(" failed. Could not save file: ", outputPath);
        }
        pictures_.add(picture, encoded_);
        std::cout << " done. Saved to file: " << display_.output(outputPath) << std::endl
                  << std::endl;
        return true;
    }

    // The first line of a photo's block.
    void announce(const std::string& name) {
        std::cout << "Converting filename: " << display_.output(name) << std::endl;
    }

    // A file that could not be opened for a failure of the system.
    void failToOpen(const std::string& path, const std::string& why) {
        std::cerr << "velmoria-photos: could not open " << display_.errors(path) << ": " << why
                  << std::endl;
    }

    // The second line of a photo's block, when its picture was not saved.
    bool fail(const char* what, const std::string& path) {
        std::cerr << what << display_.errors(path) << std::endl;
        std::cout << std::endl;
        return false;
    }

  private:
    // True when the picture in encoded_ may replace what is at path: nothing, or something that
    // is no saved photo and no picture this run saved of another photo. Any name can hold a
    // photo, and one that cannot be examined (unreadable, unmappable, a failing read) may be
    // one, so it is kept.
    bool mayReplace(const std::string& path) const {
        // Looked at without opening first: on a first run no picture exists yet, and each lookup
        // of a name that does not exist is what costs (Wine scans the folder for it).
        const PathStatus status = statusOf(path);
        if (status.kind == PathStatus::Kind::Nothing) return true;
        if (status.kind != PathStatus::Kind::Unknown && !mayHoldSavedPhoto(status)) return true;
        try {
            const MappedFile file(path.c_str());
            std::uint32_t pixelOffset = 0;
            if (isSavedPhoto(file, pixelOffset)) return false;
            // The bytes of another photo's picture: that picture itself where the name found
            // another entry, as "shot.bmp" finds "Shot.bmp" where case is ignored; else a copy
            // of it, stale since its own photo changed, and free. A read that failed, in the
            // header or in the comparison, tells nothing: what is there may be a saved photo.
            if (pictures_.mayBeAnothers(file, path, encoded_)) {
                const std::string name = path.substr(reach_.size() + std::strlen(PathSeparator));
                return !file.readFailed() && listsExactly(reach_, name);
            }
            return !file.readFailed();
        } catch (const Exception&) {
            return false;  // there, but it cannot be examined
        }
    }

    std::vector<std::uint8_t> buffer_;
    cv::Mat source_;
    cv::Mat target_;
    std::vector<std::uint8_t> encoded_;
    std::string reach_;
    WholeFileWriter writer_;
    SavedPictures pictures_;
    Display display_;
};

// Lists the folder and converts every photo in it; false when any photo was not converted.
bool convertFolder(const std::string& directory) {
    const Folder folder(directory);
    Converter converter(folder.reach());
    bool allConverted = true;
    std::string path;        // as the report names the photo
    std::string outputPath;  // and its picture
    std::string place;       // where the photo is reached
    std::string picture;     // and its picture
    DirectoryListing listing(folder.reach());
    DirectoryEntry entry;
    while (!stopRequested() && listing.next(entry)) {
        // Only regular files are opened: anything else could block or is not a photo.
        if (entry.kind != EntryKind::File) continue;
        if (isTemporaryName(entry.name)) {
            // A run killed outright leaves its temporary file; this run removes it.
            removeIfAbandoned(
                place.assign(folder.reach()).append(PathSeparator).append(entry.fileName));
            continue;
        }
        path.assign(directory).append(PathSeparator).append(entry.fileName);
        outputPath.assign(path).append(".bmp");
        place.assign(folder.reach()).append(PathSeparator).append(entry.fileName);
        picture.assign(place).append(".bmp");
        bool reported = false;
        try {
            const MappedFile file(place.c_str());
            std::uint32_t pixelOffset = 0;
            if (!isSavedPhoto(file, pixelOffset)) continue;
            converter.announce(entry.name);
            reported = true;
            if (!converter.convert(file, pixelOffset, path, outputPath, picture)) {
                allConverted = false;
            }
        } catch (const Exception& error) {
            // Missing, unreadable or no photo: passed over without a word. A failure of the
            // system (too many open files, no memory, a share that dropped) is no property of
            // the file, and fails the run.
            if (!error.systemFailure().empty()) {
                converter.failToOpen(path, error.systemFailure());
                allConverted = false;
            }
        } catch (const std::exception&) {
            // Out of memory, or the library failed: this photo failed, the others may not.
            if (!reported) converter.announce(entry.name);
            converter.fail(" failed. Could not save file: ", outputPath);
            allConverted = false;
        }
    }
    if (listing.failed()) {
        std::cerr << "velmoria-photos: could not list the whole folder" << std::endl;
        allConverted = false;
    }
    return allConverted;
}

// The report went to standard output whole, or the user is told on standard error.
bool reportWritten() {
    if (std::cout.flush()) return true;
    std::cerr << "velmoria-photos: could not write the report to standard output" << std::endl;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        prepareProcess();
        const ConsoleSession console;
        // Our report is the only message: the library's own diagnostics stay quiet.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        cv::setNumThreads(0);

        // Asked for by name, these answer and end at once: nobody waits at a window for them. A
        // folder of either name is reached as ./--help.
        const std::vector<std::string> arguments = commandLine(argc, argv);
        const std::string argument = arguments.size() == 2 ? arguments[1] : "";
        const char* programName = arguments.empty() ? "velmoria-photos" : arguments[0].c_str();
        if (argument == "--version") {
            std::cout << "velmoria-photos " << VELMORIA_VERSION << std::endl;
            return reportWritten() ? 0 : 1;
        }
        std::cout << "Velmoria saved photos converter." << std::endl << std::endl;
        if (argument == "--help") {
            printUsage(programName);
            return reportWritten() ? 0 : 1;
        }
        if (arguments.size() != 2) {
            printUsage(programName);
            (void)reportWritten();
            pauseBeforeExit();
            return -1;
        }
        const bool converted = convertFolder(resolveFolder(arguments[1]));
        const bool written = reportWritten();
        if (stopRequested()) return stoppedStatus();  // nobody is waiting at the window
        pauseBeforeExit();
        return converted && written ? 0 : 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "velmoria-photos: out of memory" << std::endl;
    } catch (const cv::Exception& error) {
        std::cerr << "velmoria-photos: "
                  << (error.code == cv::Error::StsNoMem ? std::string("out of memory") : error.err)
                  << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "velmoria-photos: " << error.what() << std::endl;
    }
    return 1;
}
