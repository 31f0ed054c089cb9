/*
 * Pins down the decisions behind handling temporary files: what becomes of a leftover, what a
 * replacing rename may overwrite, and which names count as temporary. The decisions are called as
 * plain functions on evidence written out in tables, so no file is created or opened here. The
 * name tests check generated names against the recogniser and compare derived names with fixed
 * text.
 */
#include "fileio/temporary_file.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria {

namespace {

// Removing a regular file needs no live holder, enough quiet time and first bytes that rule out a
// photo; a known name changes nothing there. A possible photo is never removed: it is given back
// if its name is known, else kept. For a special file age alone decides between the rows, and its
// unreadable first bytes do not save it.
TEST(TemporaryFileTest, AnAbandonedLeftoverIsRemovedButAPhotoOnlyGivenBackItsName) {
    // The evidence: regular file, special, no live holder, quiet long enough, what its first
    // bytes say, the name it had known.
    using Fate = LeftoverFate;
    const struct {
        const char* what = "";
        LeftoverEvidence evidence;
        Fate fate = Fate::Keep;
    } cases[] = {
        {"a killed run's picture, no longer held",
         {true, false, true, true, FirstBytes::NoPhoto, false},
         Fate::Remove},
        {"the same, whose name is known",
         {true, false, true, true, FirstBytes::NoPhoto, true},
         Fate::Remove},
        {"the same, but young", {true, false, true, false, FirstBytes::NoPhoto, false}, Fate::Keep},
        {"the same, but held by a live run",
         {true, false, false, true, FirstBytes::NoPhoto, false},
         Fate::Keep},
        {"the same, but unread",
         {true, false, true, true, FirstBytes::CannotTell, false},
         Fate::Keep},
        {"a photo taken out of a known name",
         {true, false, true, true, FirstBytes::MayBePhoto, true},
         Fate::GiveBack},
        {"a photo taken out of a known name, but young",
         {true, false, true, false, FirstBytes::MayBePhoto, true},
         Fate::Keep},
        {"a photo taken out of a known name, but held",
         {true, false, false, true, FirstBytes::MayBePhoto, true},
         Fate::Keep},
        {"a photo whose name is not known",
         {true, false, true, true, FirstBytes::MayBePhoto, false},
         Fate::Keep},
        {"a link, FIFO, socket or device, old",
         {false, true, false, true, FirstBytes::CannotTell, false},
         Fate::Remove},
        {"a link, FIFO, socket or device, young",
         {false, true, false, false, FirstBytes::CannotTell, false},
         Fate::Keep},
        {"no regular file, and nothing special",
         {false, false, true, true, FirstBytes::NoPhoto, false},
         Fate::Keep},
    };
    // The rows share this one expectation, so the streamed description is what tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(fateOf(c.evidence), c.fate) << c.what;
}

TEST(TemporaryFileTest, AReplacingRenameTakesNoFolderNothingUnreadAndNoPhoto) {
    // The evidence in order: could be looked at, is a folder, is a regular file, what its first
    // bytes say. CannotTell alone settles nothing: a link with it is replaced, a regular file with
    // it is not.
    const struct {
        const char* what = "";
        ReplacedEvidence evidence;
        bool replaced = false;
    } cases[] = {
        {"a file that is no photo", {true, false, true, FirstBytes::NoPhoto}, true},
        {"a link, or a FIFO", {true, false, false, FirstBytes::CannotTell}, true},
        {"a file that may be a photo", {true, false, true, FirstBytes::MayBePhoto}, false},
        {"a file whose first bytes cannot be read",
         {true, false, true, FirstBytes::CannotTell},
         false},
        {"a folder", {true, true, false, FirstBytes::CannotTell}, false},
        {"what cannot be looked at", {false, false, false, FirstBytes::CannotTell}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mayBeReplaced(c.evidence), c.replaced) << c.what;
}

TEST(TemporaryFileTest, OnlyTheNamesItGivesAreTemporaryNames) {
    // One string serves all draws, so temporaryName must overwrite what it held; appending would
    // fail at the second draw.
    std::string given;
    for (int draw = 0; draw < 100; ++draw) {
        temporaryName(given);
        EXPECT_TRUE(isTemporaryName(given)) << given;
    }
    // Each refused name but the empty one departs from the accepted form in one respect, such as
    // 15 or 17 digits instead of 16, or a g among them.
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

TEST(TemporaryFileTest, OutOfTheWayNamesAreTheSameForEveryVersion) {
    // A run finds by these names what runs of any earlier version left: FNV-1a's own test
    // values, written out.
    const struct {
        const char* target;
        const char* out;
    } cases[] = {
        {"", ".velmoria-photos-cbf29ce484222325.tmp"},
        {"a", ".velmoria-photos-af63dc4c8601ec8c.tmp"},
        {"foobar", ".velmoria-photos-85944171f73967e8.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outOfTheWayName(c.target), c.out) << c.target;
        // A derived name has the same form as a random one, so the form alone cannot tell them
        // apart.
        EXPECT_TRUE(isTemporaryName(outOfTheWayName(c.target))) << c.target;
    }
}

}  // namespace
}  // namespace velmoria
