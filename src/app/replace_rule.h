#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/index_table.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"

namespace velmoria {

// The one rule for what a photo's picture may replace, asked once a photo: what stands at the
// picture's name? It is answered from what the run already knows, the folder's one listing and
// the pictures this run has saved, and from the file at the name where one may be there.
//
// Where names are found without regard to case (FAT, exFAT, CIFS, Wine, FUSE views), "shot.bmp"
// may find "Shot.bmp", which this run saved for another photo: names are compared as such a file
// system may compare them, and this run's pictures are known by their bytes, since no file
// number tells two entries apart on every file system (some number each name, some give every
// file the same number, FAT's change on a rename).
class ReplaceRule {
  public:
    enum class Kind {
        Nothing,         // no entry of that name: the save must not replace anything either
        SavedPhoto,      // a saved photo, which nothing replaces
        Unexaminable,    // there, but it cannot be looked at or read whole: it may be a photo
        BeingMade,       // a file begun at a name the listing showed free, too short yet to be
                         // told from a photo (a copy starts empty): it may be one a moment on
        AnotherPicture,  // this run's picture of another photo, found under the name
        AnotherEntry,    // another entry of the listing, found by its short name (8.3 alias)
        SamePicture,     // a file (no link) that already holds the very picture: nothing to write
        StaleCopy,       // a file of its own with the bytes of this run's picture of another
                         // photo (a photo and its duplicate): free
        Free,            // anything else: an earlier picture, a file that is no photo, a folder
    };
    struct Occupant {
        Kind kind = Kind::Nothing;
        std::string failure;  // Unexaminable: the system's words for why, where it gave any
    };

    // The answer to a question about a file's bytes: they may not be readable.
    enum class Answer { No, Yes, CannotTell };

    // What stands at a picture's name: all the rule decides on. decide asks for each piece in
    // its own order, and the prober that answers for the folder gathers a piece that costs (a
    // read, a comparison, a search of this run's pictures) only when decide asks for it: the
    // prober decides nothing, and nothing is read that the answer does not need. Here every
    // piece is given at once, as the rule's tests give it.
    struct Evidence {
        enum class Stands { Nothing, File, Other, Unknown };
        Stands stands = Stands::Nothing;  // Nothing too where the listing shows the name free
        bool link = false;                // the name itself is a link
        bool listed = false;              // the listing holds the name exactly
        bool holdable = true;  // a File's length can be a photo or a picture (not 0, under 4 GiB)
        bool tooShortToTell = false;  // a File shorter than a photo's header word
        bool appearedSince = false;   // a File at a name that the listing showed free
        std::string failure;  // where it could not be looked at or read: the system's words for
                              // why, where it gave any
        Answer savedPhoto = Answer::No;   // its first bytes make a saved photo
        bool shortNameOfAnother = false;  // the name is another listed entry's short name
        // The name, not listed itself but listed but for case, is that of the picture of a photo
        // with a case twin in the listing ("shot" and "Shot"): it finds the twin's picture.
        bool twinsPicture = false;
        Answer samePicture = Answer::No;    // it holds exactly the picture to be saved
        Answer copyOfAnother = Answer::No;  // it holds the bytes of this run's picture of another
        bool foundThatPicture = false;      // and the name, not listed itself, may find that very
                                            // entry (by case or by a short name)
    };

    // The rule itself, over evidence alone.
    static Occupant decide(const Evidence& evidence);

    // The folder's listing, as the run read it: the rule keeps it, and the run walks it here.
    ReplaceRule(const Folder& folder, FolderListing listing);
    const FolderListing& listing() const { return listing_; }

    // What stands at name, where picture is to be saved: decide, over what the prober gathers
    // from the run's listing and pictures and, where the name may hold anything, from the
    // folder. Where looked is set, the name is looked at whatever the listing said (the save
    // found it taken since). Where held is given, the file read at the name, if any, is left
    // open in it, so that the caller acts on the very file judged (the times of the very
    // picture).
    Occupant occupantOf(const std::string& name, const std::vector<std::uint8_t>& picture,
                        bool looked = false, std::optional<MappedFile>* held = nullptr) const;

    // Whether the listing alone shows name free, as the prober finds it without a look: no listed
    // entry that it may find, by case or by a short name, and no alias's form. Asked before
    // this run saves anything, so that a picture may be written ahead where it will most likely
    // be saved.
    bool listingShowsFree(const std::string& name) const;

    // Whether the save may take the name; Nothing only without replacing anything.
    static bool mayReplace(Kind kind) {
        return kind == Kind::Nothing || kind == Kind::StaleCopy || kind == Kind::Free;
    }

    // This run saved picture as the picture of the listing's entry `entry`.
    void saved(std::size_t entry, const std::vector<std::uint8_t>& picture);

    // The name of an entry's picture: its name to open, and ".bmp".
    static std::string pictureNameOf(const DirectoryEntry& entry);

    // The name, of the listing's names and its entries' picture names, whose out-of-the-way name
    // is temporary (a replacing rename took what it held there), or an empty one. A search of the
    // whole listing, for what a killed run left alone.
    std::string pictureNameOutAt(std::string_view temporary) const;

    // The name as a file system that ignores case may see it: every letter by Unicode's simple
    // case folding (case_folding_table.inc); bytes that are no UTF-8 as they are. Two names with
    // the same key may name one entry.
    static std::string key(std::string_view name);

    // Whether the name has the form of an 8.3 alias ("SUNS~SY3.bmp"), by which a name may find
    // an entry of another long name, one that this run made among them: such a name is always
    // looked at.
    static bool mayBeShortName(std::string_view name);

  private:
    class Prober;

    static constexpr std::uint32_t None = 0xFFFFFFFF;  // no entry; the listing cannot reach it,
                                                       // each entry taking more than a byte

    // Whether the listing holds name exactly, as a name to open.
    bool isListed(std::string_view name) const;
    // The first listed entry whose name to open has the key nameKey; None where there is none.
    std::uint32_t firstWithKey(const std::string& nameKey) const;
    // How many listed names have the key nameKey: 0, 1, or 2 for two or more.
    int listedWithKey(const std::string& nameKey) const;
    // Whether this run saved a picture whose name has the key nameKey: the picture of a photo
    // whose name has that key but ".bmp" (which folds to itself, and ends any UTF-8 sequence).
    bool savedWithKey(const std::string& nameKey) const;

    const Folder& folder_;
    const FolderListing listing_;
    IndexTable listed_;  // the entries by their names to open (the first where one is listed twice)
    IndexTable keys_;    // the first entry with each key
    // For the first entry with its key: how many listed names have it (two at most), and whether
    // this run saved the picture of one of them.
    struct KeyUse {
        std::uint8_t listed = 0;
        bool saved = false;
    };
    std::vector<KeyUse> keyUse_;
    bool anySaved_ = false;  // before the first save, no name finds a saved picture
    // The keys of the listing's short names, each with the key of its entry's long name.
    std::unordered_map<std::string, std::string> shortNames_;
    // The entries whose pictures this run saved, by a few bytes from all over each picture and
    // its length, reduced to one number: pictures of different photos differ in them, and a
    // match is confirmed byte for byte.
    IndexTable savedByFingerprint_;
};

}  // namespace velmoria
