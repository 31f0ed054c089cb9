// The least work converting a folder of saved photos can cost with the same library: list the
// folder, read each file with one read, convert those whose header word is a photo's (swap the
// channels, scale, encode, one write per picture). No other checks and no output; the
// benchmark's yardstick for velmoria-photos.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    cv::setNumThreads(0);
    const std::string directory = argv[1];
    std::vector<unsigned char> file(228 + 256 * 256 * 3);
    const cv::Mat rgb(256, 256, CV_8UC3, file.data() + 228);
    cv::Mat bgr(256, 256, CV_8UC3);
    cv::Mat target(228, 320, CV_8UC3);
    std::vector<unsigned char> encoded;
    std::string path;

    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return 1;
    // cppcheck-suppress readdirCalled ; single-threaded, and readdir_r is deprecated
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type != DT_REG) continue;
        path.assign(directory).append("/").append(entry->d_name);
        const int in = open(path.c_str(), O_RDONLY);
        const ssize_t got = read(in, file.data(), file.size());
        close(in);
        // The header word, 0x000300E4 little-endian: pictures and other files are passed over.
        if (got < 4 || file[0] != 0xE4 || file[1] != 0x00 || file[2] != 0x03 || file[3] != 0x00) {
            continue;
        }
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        cv::resize(bgr, target, target.size(), 0, 0, cv::INTER_CUBIC);
        cv::imencode(".bmp", target, encoded);
        path.append(".bmp");
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (write(out, encoded.data(), encoded.size()) < 0) return 1;
        close(out);
    }
    closedir(dir);
    return 0;
}
