// velmoria-photos: converts the photos that Velmoria saves in a folder into 320 x 228 BMP
// pictures beside them.

#include <cstdint>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/mapped_file.h"
#include "fileio/platform.h"
#include "photo/saved_photo.h"

namespace {

constexpr int TargetWidth = 320;
constexpr int TargetHeight = 228;

void printUsage(const char* programName) {
    std::cout << "It converts the photos only visible in game in bmp. Copy images in a folder and "
                 "run the program."
              << std::endl;
    std::cout << "Usage: " << programName << " directory path without last \"\\\". " << std::endl;
    std::cout << "For current directory, use \".\"." << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmoria;
    prepareProcess();
    // Our report is the only message: the library's own diagnostics stay quiet.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(0);

    std::cout << "Velmoria saved photos converter." << std::endl << std::endl;
    if (argc != 2) {
        printUsage(argc > 0 && argv[0] ? argv[0] : "velmoria-photos");
        pauseBeforeExit();
        return -1;
    }
    const std::string directory = argv[1];
    std::string path;
    std::string outputPath;

    // Made once for the run; the source header views the buffer that every photo is unpacked into.
    std::vector<std::uint8_t> buffer(PhotoBytes);
    cv::Mat source(static_cast<int>(PhotoHeight), static_cast<int>(PhotoWidth), CV_8UC3,
                   buffer.data(), std::size_t{PhotoWidth} * PhotoChannels);
    cv::Mat target(TargetHeight, TargetWidth, CV_8UC3);
    std::vector<std::uint8_t> encoded;
    WholeFileWriter writer(directory);
    bool allSaved = true;

    {
        DirectoryListing listing(directory);
        DirectoryEntry entry;
        while (listing.next(entry)) {
            // Only regular files are opened: anything else could block or is not a photo.
            if (entry.kind != EntryKind::File) continue;
            path.assign(directory).append(PathSeparator).append(entry.name);
            try {
                const MappedFile file(path.c_str());
                std::uint32_t pixelOffset = 0;
                if (!isSavedPhoto(file, pixelOffset)) continue;
                std::cout << "Converting filename: " << entry.name << std::endl;
                unpackPhoto(file, pixelOffset, buffer.data());
                cv::resize(source, target, target.size(), 0, 0, cv::INTER_CUBIC);
                outputPath.assign(path).append(".bmp");
                bool saved = false;
                try {
                    saved = cv::imencode(".bmp", target, encoded) &&
                            writer.write(outputPath, encoded.data(), encoded.size());
                } catch (const cv::Exception&) {
                    // A picture the library cannot encode is a failed save like any other.
                }
                if (saved) {
                    std::cout << " done. Saved to file: " << outputPath << std::endl << std::endl;
                } else {
                    allSaved = false;
                    std::cerr << " failed. Could not save file: " << outputPath << std::endl;
                    std::cout << std::endl;
                }
            } catch (const Exception&) {
                // Unreadable or unmappable: passed over without a word.
            }
        }
    }

    pauseBeforeExit();
    return allSaved ? 0 : 1;
}
