#include "fileio/temporary_file.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria {

namespace {

TEST(TemporaryFileTest, OnlyAnAbandonedLeftoverThatIsNoPhotoIsRemoved) {
    LeftoverEvidence leftover;
    leftover.regularFile = leftover.noLiveHolder = leftover.quietLongEnough = true;
    leftover.firstBytesRead = true;
    leftover.mayBePhoto = false;
    EXPECT_TRUE(abandoned(leftover));
    // Each piece of evidence against it keeps it.
    for (bool LeftoverEvidence::*against :
         {&LeftoverEvidence::regularFile, &LeftoverEvidence::noLiveHolder,
          &LeftoverEvidence::quietLongEnough, &LeftoverEvidence::firstBytesRead}) {
        LeftoverEvidence kept = leftover;
        kept.*against = false;
        EXPECT_FALSE(abandoned(kept));
    }
    LeftoverEvidence photo = leftover;
    photo.mayBePhoto = true;
    EXPECT_FALSE(abandoned(photo));
    // A link, FIFO, socket or device, known by its status alone: only its age tells.
    LeftoverEvidence special;
    special.special = true;
    EXPECT_FALSE(abandoned(special));
    special.quietLongEnough = true;
    EXPECT_TRUE(abandoned(special));
}

TEST(TemporaryFileTest, AReplacingRenameTakesNoFolderNothingUnreadAndNoPhoto) {
    const struct {
        const char* what = "";
        ReplacedEvidence evidence;
        bool replaced = false;
    } cases[] = {
        {"a file that is no photo", {true, false, true, true, false}, true},
        {"a link, or a FIFO", {true, false, false, false, true}, true},
        {"a file that may be a photo", {true, false, true, true, true}, false},
        {"a file whose first bytes cannot be read", {true, false, true, false, false}, false},
        {"a folder", {true, true, false, false, false}, false},
        {"what cannot be looked at", {false, false, false, false, false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mayBeReplaced(c.evidence), c.replaced) << c.what;
}

TEST(TemporaryFileTest, OnlyTheNamesItGivesAreTemporaryNames) {
    std::string given;
    for (int draw = 0; draw < 100; ++draw) {
        temporaryName(given);
        EXPECT_TRUE(isTemporaryName(given)) << given;
    }
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".velmoria-photos-0123456789abcdef.tmp", true},
        {".velmoria-photos-0123456789ABCDEF.tmp", false},  // never given, so maybe a player's
        {".velmoria-photos-0123456789abcde.tmp", false},
        {".velmoria-photos-0123456789abcdef0.tmp", false},
        {".velmoria-photos-0123456789abcdeg.tmp", false},
        {".velmoria-photos-0123456789abcdef.tmp.bmp", false},
        {"velmoria-photos-0123456789abcdef.tmp", false},
        {".velmoria-photos-0123456789abcdef.TMP", false},
        {"", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(isTemporaryName(entry.name), entry.temporary) << entry.name;
    }
}

}  // namespace
}  // namespace velmoria
