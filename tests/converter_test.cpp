// End-to-end on both platforms: the built executable over real folders, as a player runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "picture_check.h"
#include "run_tool.h"
#include "test_support.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::Banner;
using testing::blocks;
using testing::Bytes;
using testing::converted;
using testing::expectPictureOf;
using testing::LineEnd;
using testing::namesIn;
using testing::runTool;
using testing::Separator;
using testing::TempDir;
using testing::ToolOptions;
using testing::ToolRun;

std::string in(const TempDir& dir, const std::string& name) {
    return dir.path().string() + Separator + name;
}

// A player's folder: photos among everything else it may hold, the entries that only this
// platform has included.
class MixedFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Bytes shortPhoto = testing::patternPhoto(3);
        shortPhoto.resize(5000);
        photos_ = {
            {"a", testing::patternPhoto(1)},
            {"b.dat", testing::patternPhoto(2)},
            {"three bytes", {0xE4, 0x00, 0x03}},
            {"short", shortPhoto},
        };
        for (const auto& [name, bytes] : photos_) testing::writeFile(in(dir_, name), bytes);
        testing::writeFile(in(dir_, "empty"), {});
        testing::writeFile(in(dir_, "not a photo"), {'h', 'e', 'l', 'l', 'o'});
        testing::writeFile(in(dir_, "a.bmp"), {'s', 't', 'a', 'l', 'e'});  // an earlier picture
        fs::create_directory(dir_.path() / "sub");
        testing::writeFile(in(dir_, "sub") + Separator + "inner", testing::patternPhoto(6));
        others_ = {"empty", "not a photo", "a.bmp", "sub"};
        testing::addPlatformEntries(dir_, photos_, others_);
    }

    void expectConverted(const ToolRun& run, const std::string& prefix) {
        std::multiset<std::string> expected;
        std::set<std::string> names = others_;
        for (const auto& [name, bytes] : photos_) {
            expected.insert(converted(name, prefix + name + ".bmp"));
            names.insert(name);
            names.insert(name + ".bmp");
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.out.substr(0, Banner.size()), Banner);
        EXPECT_EQ(blocks(run.out), expected);
        EXPECT_EQ(namesIn(dir_.path().string()), names);
        EXPECT_EQ(namesIn(in(dir_, "sub")), std::set<std::string>{"inner"});
        for (const auto& [name, bytes] : photos_) expectPictureOf(in(dir_, name + ".bmp"), bytes);
    }

    TempDir dir_;
    std::vector<std::pair<std::string, Bytes>> photos_;
    std::set<std::string> others_;
};

TEST_F(MixedFolderTest, ConvertsEveryPhotoAndPassesOverEverythingElse) {
    const std::string directory = dir_.path().string();
    expectConverted(runTool({directory}), directory + Separator);

    // A second run converts the same photos again and takes none of the pictures for photos.
    const Bytes first = testing::readFile(in(dir_, "a.bmp"));
    ToolOptions noInput;
    noInput.closeStdin = true;
    expectConverted(runTool({directory}, noInput), directory + Separator);
    EXPECT_EQ(testing::readFile(in(dir_, "a.bmp")), first);
}

TEST_F(MixedFolderTest, AnyNumberOfWorkersGivesTheReportAndPicturesOfOne) {
    // The workers make pictures; the report and the saves stay in the listing's order: the
    // very bytes of a run on one, whatever the number.
    const std::string directory = dir_.path().string();
    const auto fresh = [this] {
        for (const auto& [name, bytes] : photos_) fs::remove(in(dir_, name + ".bmp"));
        testing::writeFile(in(dir_, "a.bmp"), {'s', 't', 'a', 'l', 'e'});
    };
    const ToolRun one = runTool({"-j", "1", directory});
    expectConverted(one, directory + Separator);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-j2", directory},
          std::vector<std::string>{directory, "-j", "7"},
          std::vector<std::string>{"--jobs=64", directory}, std::vector<std::string>{directory}}) {
        SCOPED_TRACE(args.front());
        fresh();
        const ToolRun many = runTool(args);
        EXPECT_EQ(many.out, one.out);
        expectConverted(many, directory + Separator);
    }
}

TEST_F(MixedFolderTest, CurrentFolderAndTrailingSeparatorAreUsedAsGiven) {
    ToolOptions inFolder;
    inFolder.workingDirectory = dir_.path().string();
    expectConverted(runTool({"."}, inFolder), std::string(".") + Separator);
    const std::string trailing = dir_.path().string() + Separator;
    expectConverted(runTool({trailing}), trailing + Separator);
}

TEST(ConverterTest, WrongCommandLineShowsUsageAndTouchesNothing) {
    TempDir dir;
    testing::writeFile(in(dir, "photo"), testing::patternPhoto(1));
    const std::string expected = Banner + testing::usage(testing::toolPath());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{dir.path().string(), "extra"},
          std::vector<std::string>{"-j", "0", dir.path().string()},
          std::vector<std::string>{"-j", dir.path().string()},
          std::vector<std::string>{dir.path().string(), "--jobs"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.all.substr(0, expected.size()), expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 255);
    }
    EXPECT_EQ(namesIn(dir.path().string()), std::set<std::string>{"photo"});
}

TEST(ConverterTest, HelpAndVersionAnswerAndEndAtOnce) {
    // All that is printed is the answer. (Standard input is no terminal here, so no pause could
    // show; that they skip the pause on a terminal is ConverterLinuxTest's
    // HelpAndVersionDoNotPauseOnATerminal.)
    for (const auto& [argument, expected] :
         {std::pair<std::string, std::string>{
              "--version", std::string("velmoria-photos ") + VELMORIA_VERSION + LineEnd},
          std::pair<std::string, std::string>{"--help",
                                              Banner + testing::usage(testing::toolPath())}}) {
        SCOPED_TRACE(argument);
        const ToolRun run = runTool({argument});
        EXPECT_EQ(run.all, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    // A folder of such a name, or of the option's, is still reached, as ./--help.
    for (const char* name : {"--help", "-j"}) {
        TempDir dir;
        fs::create_directory(in(dir, name));
        testing::writeFile(in(dir, name) + Separator + "photo", testing::patternPhoto(1));
        ToolOptions inDir;
        inDir.workingDirectory = dir.path().string();
        const std::string folder = std::string(".") + Separator + name;
        const ToolRun run = runTool({folder}, inDir);
        const std::string picture = folder + Separator + "photo.bmp";
        EXPECT_EQ(run.out, Banner + converted("photo", picture));
        EXPECT_EQ(run.status, 0);
    }
}

TEST(ConverterTest, MissingFolderOrAFileGivesTheBannerAlone) {
    // (Under Wine a file's path fails to open as a folder in every form, so the Windows check of
    // the opened folder's kind behind it cannot be shown there.)
    TempDir dir;
    testing::writeFile(in(dir, "photo"), testing::patternPhoto(1));
    for (const std::string& argument : {in(dir, "missing"), in(dir, "photo")}) {
        const ToolRun run = runTool({argument});
        EXPECT_EQ(run.out, Banner);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(ConverterTest, SolidPhotosGiveSolidPicturesOfTheSameColour) {
    TempDir dir;
    testing::writeSolidPhotos(dir);
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    testing::expectSolidPictures(dir);
}

TEST(ConverterTest, GoldenPictureOfTheSampleByteForByte) {
    TempDir dir;
    const std::string sample = std::string(VELMORIA_SOURCE_DIR) + "/examples/colour-bars";
    fs::copy_file(sample, in(dir, "colour-bars"));
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    EXPECT_EQ(testing::readFile(in(dir, "colour-bars.bmp")),
              testing::readFile(std::string(VELMORIA_SOURCE_DIR) + "/tests/data/colour-bars.bmp"));
}

TEST(ConverterTest, FailedSaveIsReportedAndTheRestGoOn) {
    TempDir dir;
    testing::writeFile(in(dir, "good"), testing::patternPhoto(1));
    testing::writeFile(in(dir, "blocked"), testing::patternPhoto(2));
    fs::create_directory(in(dir, "blocked.bmp"));  // the picture's name is taken

    const ToolRun run = runTool({dir.path().string()});
    EXPECT_TRUE(testing::failsWithAReason(
        run.err, " failed. Could not save file: " + in(dir, "blocked.bmp")))
        << run.err;
    EXPECT_EQ(blocks(run.out), (std::multiset<std::string>{converted("good", in(dir, "good.bmp")),
                                                           "Converting filename: blocked" +
                                                               std::string(LineEnd) + LineEnd}));
    EXPECT_EQ(run.status, 1);
    expectPictureOf(in(dir, "good.bmp"), testing::patternPhoto(1));
    EXPECT_EQ(namesIn(dir.path().string()),
              (std::set<std::string>{"good", "good.bmp", "blocked", "blocked.bmp"}));
}

TEST(ConverterTest, EmptyFileAtAPicturesNameIsReplaced) {
    // An empty file cannot be a photo: the picture takes its place.
    TempDir dir;
    testing::writeFile(in(dir, "shot"), testing::patternPhoto(1));
    testing::writeFile(in(dir, "shot.bmp"), {});
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.out, Banner + converted("shot", in(dir, "shot.bmp")));
    EXPECT_EQ(run.status, 0);
    expectPictureOf(in(dir, "shot.bmp"), testing::patternPhoto(1));
}

TEST(ConverterTest, PhotoNamedLikeAPictureIsNeverReplaced) {
    // Any name can hold a photo: the picture of "shot" must not destroy the photo "shot.bmp".
    TempDir dir;
    const Bytes named = testing::patternPhoto(2);
    testing::writeFile(in(dir, "shot"), testing::patternPhoto(1));
    testing::writeFile(in(dir, "shot.bmp"), named);

    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.err, " failed. Could not save file: " + in(dir, "shot.bmp") + LineEnd +
                           "velmoria-photos: a saved photo has that name, and is kept" + LineEnd);
    EXPECT_EQ(blocks(run.out), (std::multiset<std::string>{
                                   converted("shot.bmp", in(dir, "shot.bmp.bmp")),
                                   "Converting filename: shot" + std::string(LineEnd) + LineEnd}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(in(dir, "shot.bmp")), named);
    expectPictureOf(in(dir, "shot.bmp.bmp"), named);
}

TEST(ConverterTest, PicturesCarryTheirPhotosTimesAndKeepThemOnASecondRun) {
    // Galleries sort by file date: each picture has the time its photo was taken, to the 100 ns
    // both platforms keep, and a second run over the same photos changes neither bytes nor times
    // but for a picture's time changed since.
    using testing::FileClock;
    const std::vector<std::pair<std::string, FileClock>> photos = {
        {"summer-2019", {1563000000, 0}},
        {"winter-2021", {1639000000, 0}},
        {"a-second-later", {1639000001, 0}},
        {"with-nanoseconds", {1700000000, 123456700}},
    };
    TempDir dir;
    int seed = 0;
    for (const auto& [name, time] : photos) {
        testing::writeFile(in(dir, name), testing::patternPhoto(++seed));
        testing::setModificationTime(in(dir, name), time);
    }
    // Every time the platform dates a file by (on Windows the creation time too) is the photo's.
    // (Wine reports a Linux file's creation time from its modification time, so there the
    // creation time would match even if the tool did not set it; only Windows can tell.)
    const auto expectDated = [&dir](const std::string& name, const FileClock& time) {
        const std::vector<FileClock> dated = testing::datingTimes(in(dir, name + ".bmp"));
        EXPECT_FALSE(dated.empty()) << name;
        EXPECT_EQ(dated, std::vector<FileClock>(dated.size(), time)) << name;
    };
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    std::vector<Bytes> first;
    for (const auto& [name, time] : photos) {
        expectDated(name, time);
        first.push_back(testing::readFile(in(dir, name + ".bmp")));
    }

    // A picture whose time was changed since (a copy that kept no times, a touch) gets its
    // photo's back, and nothing else changes.
    testing::setModificationTime(in(dir, photos[1].first + ".bmp"), {1700000000, 0});
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        expectDated(photos[i].first, photos[i].second);
        EXPECT_EQ(testing::readFile(in(dir, photos[i].first + ".bmp")), first[i]);
    }
}

TEST(ConverterTest, ReportThatCannotBeWrittenStopsNoConversion) {
    // Standard output that cannot be written, or a pipe whose reader went away
    // (`velmoria-photos DIR | head -c 10`): the pictures are the tool's work, the report is not.
    ToolOptions unwritable;
    unwritable.unwritableStdout = true;
    ToolOptions readerGone;
    readerGone.stdoutReaderGone = true;
    for (const ToolOptions& options : {unwritable, readerGone}) {
        SCOPED_TRACE(options.unwritableStdout ? "unwritable" : "reader gone");
        TempDir dir;
        for (int i = 0; i < 20; ++i)
            testing::writeFile(in(dir, std::to_string(i)), testing::patternPhoto(i));
        const ToolRun run = runTool({dir.path().string()}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_TRUE(testing::failsWithAReason(
            run.err, "velmoria-photos: could not write the report to standard output"))
            << run.err;
        EXPECT_EQ(run.status, 1);
        for (int i = 0; i < 20; ++i) {
            expectPictureOf(in(dir, std::to_string(i) + ".bmp"), testing::patternPhoto(i));
        }
    }
}

}  // namespace
}  // namespace velmoria
