/*
 * Checks ReplaceRule from the inside out. First decide is run on evidence built by hand, with no
 * folder at all; then occupantOf is run on temporary folders whose files, listing and saved
 * pictures are set separately, so that they can disagree. The remaining tests cover what those
 * answers rest on: the case-folded keys, the form of a short name, the second look at a name, and
 * which kinds a save may replace. Occupant here is another name for ReplaceRule::Kind, not the
 * struct ReplaceRule::Occupant.
 */
#include "app/replace_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using Occupant = ReplaceRule::Kind;
using testing::Bytes;
using testing::TempDir;

// Makes 2000 bytes that start with "BM" and go on with i * seed, cut to one byte: at i = 100, seed
// 3 gives 300 - 256 = 44 and seed 5 gives 500 - 256 = 244. From index 2 on, these two seeds agree
// only where 2 * i is a multiple of 256, that is at every 128th byte, so PictureA and PictureB
// have the same length but differ nearly everywhere.
Bytes picture(std::uint8_t seed) {
    Bytes bytes(2000, seed);
    bytes[0] = 'B';
    bytes[1] = 'M';
    for (std::size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * seed);
    return bytes;
}

const Bytes PictureA = picture(3);
const Bytes PictureB = picture(5);
// Six bytes are enough for the rule to take a file for a saved photo, since it goes by the first
// bytes and not by the length.
const Bytes Photo = {0xE4, 0x00, 0x03, 0x00, 9, 9};

// What is in the folder, what the run's listing gave, what the run saved, and the question.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;  // on disk
    std::vector<std::string> unlisted;                 // of those, not in the listing
    std::vector<std::string> listedOnly;               // in the listing, gone since
    // Each name must end in ".bmp": the test cuts its last four characters to get the name of the
    // photo it lists.
    std::vector<std::pair<std::string, Bytes>> saved;  // by this run (also on disk)
    std::string name;
    Bytes newPicture;
    Occupant expected;
};

// The rows with several pieces set pin the order in which decide weighs them. A saved photo comes
// first; another entry's short name counts even for a file that is empty or huge, but a case
// twin's picture does not; and the very picture wins over a case twin's name and over a stale
// copy, but not where the name found this run's other picture.
TEST(ReplaceRuleTest, DecidesFromEvidenceAlone) {
    using Evidence = ReplaceRule::Evidence;
    using Stands = Evidence::Stands;
    using Answer = ReplaceRule::Answer;
    // Leaves every other piece at its default (no link, not listed, holdable, every answer No), so
    // a row shows the effect of just what it sets.
    const auto standing = [](Stands stands) {
        Evidence e;
        e.stands = stands;
        return e;
    };
    const auto file = [&] { return standing(Stands::File); };
    struct Row {
        const char* what;
        Evidence evidence;
        Occupant expected;
    };
    std::vector<Row> rows = {
        {"nothing", Evidence{}, Occupant::Nothing},
        {"a folder, a FIFO", standing(Stands::Other), Occupant::Free},
        {"cannot be looked at", standing(Stands::Unknown), Occupant::Unexaminable},
        {"a file that is no photo", file(), Occupant::Free},
    };
    // Takes a pointer to a member, so that one lambda can set any single flag on an otherwise
    // plain file.
    const auto with = [&](const char* what, bool Evidence::*field, Occupant expected) {
        Evidence e = file();
        e.*field = true;
        rows.push_back({what, e, expected});
    };
    // The same for the pieces that are an Answer, where CannotTell has rows of its own: bytes that
    // could not be read must not count as No.
    const auto answering = [&](const char* what, Answer Evidence::*field, Answer answer,
                               Occupant expected) {
        Evidence e = file();
        e.*field = answer;
        rows.push_back({what, e, expected});
    };
    answering("a saved photo", &Evidence::savedPhoto, Answer::Yes, Occupant::SavedPhoto);
    answering("first bytes unreadable", &Evidence::savedPhoto, Answer::CannotTell,
              Occupant::Unexaminable);
    with("another entry's short name", &Evidence::shortNameOfAnother, Occupant::AnotherEntry);
    with("the picture of a case twin", &Evidence::twinsPicture, Occupant::AnotherPicture);
    answering("the very picture", &Evidence::samePicture, Answer::Yes, Occupant::SamePicture);
    answering("compared with the picture, unreadable", &Evidence::samePicture, Answer::CannotTell,
              Occupant::Unexaminable);
    answering("a stale copy of this run's other picture", &Evidence::copyOfAnother, Answer::Yes,
              Occupant::StaleCopy);
    answering("compared with this run's other pictures, unreadable", &Evidence::copyOfAnother,
              Answer::CannotTell, Occupant::Unexaminable);
    Evidence found = file();
    found.copyOfAnother = Answer::Yes;
    // This is what parts AnotherPicture from StaleCopy: the bytes are the same in both, but here
    // the name may reach the saved entry itself, and replacing it would lose the other photo's
    // picture.
    found.foundThatPicture = true;
    rows.push_back(
        {"this run's other picture, found by case or alias", found, Occupant::AnotherPicture});
    // Changes the evidence of the row before, which is unharmed, as push_back took a copy.
    // Although the bytes are also the ones to be saved, the answer stays AnotherPicture: the entry
    // belongs to the other photo, and this one has no file of its own yet.
    found.samePicture = Answer::Yes;
    rows.push_back({"this run's other picture, found so, of a duplicate photo", found,
                    Occupant::AnotherPicture});
    Evidence listedCopy = file();
    // A name that the listing holds exactly is an entry of its own, so equal bytes make it a copy
    // and not the other photo's picture.
    listedCopy.listed = true;
    listedCopy.copyOfAnother = Answer::Yes;
    rows.push_back(
        {"a listed name holding this run's other picture", listedCopy, Occupant::StaleCopy});
    listedCopy.samePicture = Answer::Yes;
    rows.push_back({"a listed name holding this very picture, of a duplicate photo", listedCopy,
                    Occupant::SamePicture});
    Evidence twins = file();
    twins.twinsPicture = true;
    twins.samePicture = Answer::Yes;
    rows.push_back({"this very picture, at a case twin's name", twins, Occupant::SamePicture});
    // samePicture is still Yes from the row above, yet the answer is Free: a length that no
    // picture can have settles it before the bytes or the twin's name count.
    twins.holdable = false;
    rows.push_back({"empty or huge, at a case twin's name", twins, Occupant::Free});
    Evidence link = file();
    link.samePicture = Answer::Yes;
    // Equal bytes are not enough here: SamePicture is for a file that holds the picture itself, so
    // a link falls through to Free and may be replaced.
    link.link = true;
    rows.push_back({"the very picture, through a link", link, Occupant::Free});
    Evidence huge = file();
    huge.holdable = false;
    rows.push_back({"empty or huge", huge, Occupant::Free});
    // A photo's first bytes are weighed before the length, so a file too long to be held is still
    // kept.
    huge.savedPhoto = Answer::Yes;
    rows.push_back({"4 GiB long, starting as a photo", huge, Occupant::SavedPhoto});
    huge.savedPhoto = Answer::No;
    huge.shortNameOfAnother = true;
    rows.push_back({"empty or huge, another entry's short name", huge, Occupant::AnotherEntry});
    Evidence begun = file();
    begun.holdable = false;
    // BeingMade needs both flags. The next row has tooShortToTell without appearedSince, and comes
    // out Free.
    begun.tooShortToTell = begun.appearedSince = true;
    rows.push_back({"empty, at a name the listing showed free", begun, Occupant::BeingMade});
    Evidence listedShort = file();
    listedShort.tooShortToTell = true;
    rows.push_back({"too short to tell, listed", listedShort, Occupant::Free});
    // What decides first: a read that failed says nothing of what comes after it, and a photo
    // is a photo whatever else is true, or cannot be read.
    Evidence unread = file();
    unread.savedPhoto = Answer::CannotTell;
    unread.samePicture = Answer::Yes;
    unread.shortNameOfAnother = true;
    rows.push_back({"unreadable, whatever else", unread, Occupant::Unexaminable});
    Evidence photo = file();
    photo.savedPhoto = Answer::Yes;
    photo.shortNameOfAnother = photo.twinsPicture = true;
    // Answers that cannot be told must not turn a known photo into Unexaminable: once savedPhoto
    // is Yes, they no longer matter.
    photo.samePicture = photo.copyOfAnother = Answer::CannotTell;
    rows.push_back({"a photo, whatever else", photo, Occupant::SavedPhoto});
    for (const Row& row : rows) {
        EXPECT_EQ(ReplaceRule::decide(row.evidence).kind, row.expected) << row.what;
    }
    // The system's words must reach the occupant unchanged, since the report puts them into its
    // message.
    Evidence why = file();
    why.samePicture = Answer::CannotTell;
    why.failure = "Input/output error";
    EXPECT_EQ(ReplaceRule::decide(why).failure, "Input/output error");
}

// Puts a whole folder before the rule for each row. A file that is also named as unlisted plays
// what a file system that ignores case would find. For "shot.bmp", the same bytes stand under
// "shot.bmp" and "Shot.bmp" while the listing has only the photo "Shot", so the rule must conclude
// that the name found the picture of "Shot". If the listing gives "shot.bmp" too, it is a file of
// its own and the same bytes are a stale copy.
TEST(ReplaceRuleTest, AnswersWhatIsAtAPicturesName) {
    const std::vector<Case> cases = {
        {"a first run", {}, {}, {}, {}, "p.bmp", PictureA, Occupant::Nothing},
        // Copied in after the listing: the save finds the name taken and asks again, looking.
        {"a saved photo copied in since",
         {{"p.bmp", Photo}},
         {"p.bmp"},
         {},
         {},
         "p.bmp",
         PictureA,
         Occupant::Nothing},
        {"gone since the listing", {}, {}, {"p.bmp"}, {}, "p.bmp", PictureA, Occupant::Nothing},
        {"a saved photo", {{"p.bmp", Photo}}, {}, {}, {}, "p.bmp", PictureA, Occupant::SavedPhoto},
        {"an earlier picture",
         {{"p.bmp", PictureB}},
         {},
         {},
         {},
         "p.bmp",
         PictureA,
         Occupant::Free},
        {"the same picture",
         {{"p.bmp", PictureA}},
         {},
         {},
         {{"q.bmp", PictureA}},
         "p.bmp",
         PictureA,
         Occupant::SamePicture},
        {"an empty file", {{"p.bmp", {}}}, {}, {}, {}, "p.bmp", PictureA, Occupant::Free},
        // "shot.bmp" found "Shot.bmp", which this run saved: the listing did not give it.
        {"this run's picture under another case",
         {{"shot.bmp", PictureA}},
         {"shot.bmp"},
         {},
         {{"Shot.bmp", PictureA}},
         "shot.bmp",
         PictureB,
         Occupant::AnotherPicture},
        {"this run's picture under another letter outside ASCII",
         {{"\xc3\xa9.bmp", PictureA}},
         {"\xc3\xa9.bmp"},
         {},
         {{"\xc3\x89.bmp", PictureA}},
         "\xc3\xa9.bmp",
         PictureB,
         Occupant::AnotherPicture},
        // Photos "a" and "B" with a stale "b.bmp" that holds a's picture, where case is
        // ignored: "B.bmp" finds "b.bmp", which is not "a.bmp".
        {"a stale copy under another case",
         {{"B.bmp", PictureA}},
         {"B.bmp"},
         {"b.bmp"},
         {{"a.bmp", PictureA}},
         "B.bmp",
         PictureB,
         Occupant::StaleCopy},
        // The same in Cyrillic, as exFAT folds it: "\xd0\x91.bmp" (Б) finds "\xd0\xb1.bmp" (б),
        // which is not "\xd0\xb0.bmp" (а).
        {"a stale copy under another case outside ASCII",
         {{"\xd0\x91.bmp", PictureA}},
         {"\xd0\x91.bmp"},
         {"\xd0\xb1.bmp"},
         {{"\xd0\xb0.bmp", PictureA}},
         "\xd0\x91.bmp",
         PictureB,
         Occupant::StaleCopy},
        {"a stale copy the listing gave",
         {{"shot.bmp", PictureA}},
         {},
         {},
         {{"Shot.bmp", PictureA}},
         "shot.bmp",
         PictureB,
         Occupant::StaleCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Joined as bytes: a path made of a narrow name may convert it (MinGW).
        const auto in = [&dir](const std::string& name) {
            return dir.path().string() + PathSeparator + name;
        };
        FolderListing listing;
        // Writes the file in any case and lists it only when told to, which is how a row gets a
        // file that the rule has not heard of.
        const auto add = [&](const std::string& name, const Bytes& bytes, bool listed) {
            testing::writeFile(in(name), bytes);
            if (listed) listing.add(name, EntryKind::File);
        };
        for (const auto& [name, bytes] : c.files) {
            add(name, bytes,
                std::find(c.unlisted.begin(), c.unlisted.end(), name) == c.unlisted.end());
        }
        // Listed without being written: a file gone since the listing, or the other spelling of a
        // name that is on disk.
        for (const std::string& name : c.listedOnly) {
            listing.add(name, EntryKind::File);
        }
        const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
        ASSERT_TRUE(held);
        const Folder& folder = *held;
        // This run saved each picture for a photo that it listed.
        const std::size_t firstSaved = listing.size();
        for (const auto& saved : c.saved) {
            // "Shot.bmp" is listed as the photo "Shot", from which the rule derives the picture's
            // name again. The photo itself is not written.
            listing.add(saved.first.substr(0, saved.first.size() - 4), EntryKind::File);
        }
        // The rule keeps its own copy of the listing, so nothing added to it after this line would
        // be seen.
        ReplaceRule rule(folder, listing);
        for (std::size_t at = 0; at < c.saved.size(); ++at) {
            testing::writeFile(in(c.saved[at].first), c.saved[at].second);
            rule.saved(firstSaved + at, c.saved[at].second);
        }
        EXPECT_EQ(rule.occupantOf(c.name, c.newPicture).kind, c.expected);
    }
}

// Compares keys only with each other, so a row says whether two names may meet and not what their
// key looks like. Some literals are split before "A.bmp" or "a.bmp" because a hex escape takes in
// every hex digit that follows it, and A is one: "\x9fA" would be read as a single escape.
TEST(ReplaceRuleTest, NamesMeetAsCaseIgnoringFileSystemsFoldThem) {
    struct Pair {
        const char* left;
        const char* right;
        bool meet;
    };
    for (const Pair& p : {
             Pair{"Shot.bmp", "shot.BMP", true},
             Pair{"\xc3\x89t\xc3\xa9.bmp", "\xc3\xa9T\xc3\x89.bmp", true},  // Été, éTÉ
             Pair{"\xd0\x91.bmp", "\xd0\xb1.bmp", true},                    // Б, б
             Pair{"\xd0\x91.bmp", "\xd0\xb0.bmp", false},                   // Б, а
             Pair{"\xce\xa3.bmp", "\xcf\x82.bmp", true},  // Σ, final ς: both fold to σ
             Pair{"\xe5\x86\x99\xe7\x9c\x9f"
                  "A.bmp",
                  "\xe5\x86\x99\xe7\x9c\x9f"
                  "a.bmp",
                  true},
             Pair{"\xe5\x86\x99\xe7\x9c\x9f"
                  "A.bmp",
                  "\xe9\xa2\xa8\xe6\x99\xaf"
                  "a.bmp",
                  false},
             Pair{"\xf0\x90\x90\x80.bmp", "\xf0\x90\x90\xa8.bmp", true},  // Deseret, 4 bytes
             // Folds into ASCII that no file system here may make: leaning towards keeping.
             Pair{"\xc5\xbf.bmp", "s.bmp", true},      // long s
             Pair{"\xe2\x84\xaa.bmp", "k.bmp", true},  // Kelvin sign
             // No UTF-8: byte for byte.
             Pair{"\xff.bmp", "\xff.bmp", true}, Pair{"\xff.bmp", "\xfe.bmp", false},
             Pair{"\xc0\x81.bmp", "A.bmp", false},  // an overlong form is no letter
         }) {
        SCOPED_TRACE(std::string(p.left) + " and " + p.right);
        EXPECT_EQ(ReplaceRule::key(p.left) == ReplaceRule::key(p.right), p.meet);
    }
}

// The UTF-8 bytes of one code point.
std::string utf8Of(char32_t point) {
    if (point < 0x80) return std::string(1, static_cast<char>(point));
    // The bytes that follow the first one, each of which carries six bits of the code point.
    const int trailing = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
    // The mask gives the first byte one high bit for each byte of the sequence. For U+0411,
    // trailing is 1: 0xFF00 >> 2 leaves 0xC0 in the low byte, 0x411 >> 6 is 0x10, and together
    // they are 0xD0. The loop below adds 0x80 | 0x11 = 0x91, which makes the "\xd0\x91" of the
    // tests above.
    std::string bytes(
        1, static_cast<char>(((0xFF00u >> (trailing + 1)) & 0xFF) | (point >> (6 * trailing))));
    // From the highest six bits down, as UTF-8 puts them.
    for (int i = trailing - 1; i >= 0; --i) {
        bytes += static_cast<char>(0x80 | ((point >> (6 * i)) & 0x3F));
    }
    return bytes;
}

TEST(ReplaceRuleTest, EveryLetterOfTheFoldingTableMeetsWhatItFoldsTo) {
    struct Fold {
        char32_t from;
        char32_t to;
    };
    // The table is included as the initializers of this array, so the test walks the rows as they
    // stand in it, and a row added there is checked here too.
    constexpr Fold Folds[] = {
#include "app/case_folding_table.inc"
    };
    char32_t previous = 0;
    for (const Fold& fold : Folds) {
        SCOPED_TRACE(static_cast<unsigned long>(fold.from));
        // Strictly rising, so a letter listed twice fails as well as one out of place.
        EXPECT_LT(previous, fold.from);  // sorted, as the lookup needs
        previous = fold.from;
        const std::string letter = utf8Of(fold.from) + ".bmp";
        const std::string folded = utf8Of(fold.to) + ".bmp";
        EXPECT_EQ(ReplaceRule::key(letter), ReplaceRule::key(folded));
        // Shows that the letter itself is changed. With the check before and the one after, its
        // key can only be the folded name.
        EXPECT_NE(ReplaceRule::key(letter), letter);
        // A key is its own key: the rule takes a name equal to a key for one with that key.
        EXPECT_EQ(ReplaceRule::key(folded), folded);
    }
}

// The form is judged by lengths and a tilde: at most eight characters before the dot and three
// after it. The digit need not follow the tilde at once, as "SUNS~SY3" shows; "LONGER~NAME" is too
// long, "bmpx" is too long an extension, and "shot7" has no tilde.
TEST(ReplaceRuleTest, NamesOfTheFormOfAShortNameAreLookedAt) {
    struct Form {
        const char* name;
        bool alias;
    };
    for (const Form& f :
         {Form{"SUNS~SY3.bmp", true}, Form{"SUNSET~1.BMP", true}, Form{"A~1.bmp", true},
          Form{"SUNS~SY3", true}, Form{"Sunset at the beach.bmp", false}, Form{"shot7.bmp", false},
          Form{"LONGER~NAME.bmp", false}, Form{"SUN~1.bmpx", false}}) {
        EXPECT_EQ(ReplaceRule::mayBeShortName(f.name), f.alias) << f.name;
    }
}

TEST(ReplaceRuleTest, FolderAtTheNameIsLeftForTheSaveToRefuse) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder.bmp");
    FolderListing listing;
    // Listed, so the rule looks at the name and finds something that is no file, which decide
    // calls Free.
    listing.add("folder.bmp", EntryKind::Folder);
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    const ReplaceRule rule(folder, listing);
    EXPECT_EQ(rule.occupantOf("folder.bmp", PictureA).kind, Occupant::Free);  // the save says why
}

TEST(ReplaceRuleTest, NameTakenSinceTheListingIsLookedAtWhenAsked) {
    TempDir dir;
    testing::writeFile(dir / "p.bmp", Photo);
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    // The listing is empty although the photo is on disk, as if it had been copied in after the
    // folder was read.
    const ReplaceRule rule(folder, FolderListing{});
    // Without looked, a name that the listing shows free is answered from the listing alone. That
    // is why Nothing allows a save only if it replaces nothing: the photo is there all the same.
    EXPECT_EQ(rule.occupantOf("p.bmp", PictureA).kind, Occupant::Nothing);
    EXPECT_EQ(rule.occupantOf("p.bmp", PictureA, true).kind, Occupant::SavedPhoto);
}

TEST(ReplaceRuleTest, OnlyWhatIsFreeMayBeReplaced) {
    for (const auto& [kind, free] : std::vector<std::pair<Occupant, bool>>{
             {Occupant::Nothing, true},
             {Occupant::SavedPhoto, false},
             {Occupant::Unexaminable, false},
             {Occupant::AnotherPicture, false},
             {Occupant::AnotherEntry, false},
             {Occupant::SamePicture, false},  // nothing to write at all
             {Occupant::StaleCopy, true},
             {Occupant::Free, true},
         }) {
        // The cast lets a failure print the kind as a number, since an enum class has no stream
        // output of its own.
        EXPECT_EQ(ReplaceRule::mayReplace(kind), free) << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace velmoria
