// The entry names savefile-store gives the saves in its archives. They are
// made from the store's own names (containers, files, the names an older
// file list gives), which come from another program or another PC and may
// be anything; the archives are opened with unzip, bsdtar, Python, Explorer
// and 7-Zip, on Linux and on Windows.
//
// A name from the store is a path: its "/" and "\" separate folders, as the
// catalogue's rules take container names (Saves/Autosave1.sfs). Empty
// components go (Dup/ is Dup); every other component is made safe on its
// own, before the components are joined, and is never resolved against the
// ones around it: "a/.." stays two components, "a" and "%2E%2E". In a
// component, each of these becomes a visible stand-in, "%" and the two
// upper-case hexadecimal digits of each of its UTF-8 bytes (":" is "%3A",
// ESC "%1B", U+202E "%E2%80%AE"):
//   - a component that is "." or "..": every dot ("%2E", "%2E%2E");
//   - a control character (C0, DEL, C1), a bidirectional formatting
//     character, one that Windows forbids in a name (<>:"|?*), and each
//     byte that is no UTF-8;
//   - a dot or space at the end (Windows drops it): that last character;
//   - a Windows device name (CON, NUL, COM1, LPT¹, CONIN$ ..., also before
//     an extension: "con.txt"): its first character ("%43ON").
// A "%" in a store's name stays as it is, so a name an ordinary store gives
// is the same byte for byte; a name that spells a stand-in itself ("a%3Ab"
// beside "a:b") then meets another one, which the rule below settles.
//
// Within one archive no entry is both a file and a folder, and no two
// entries share a name: the later one gets "~2" (or "~3" ...) after the
// component that meets an earlier file or folder ("Slot/data~2/x" after a
// file Slot/data; "Dup/f~2" after Dup/f). Names are compared as NTFS and
// exFAT compare them, after Unicode simple case folding (unicode_case.hpp):
// "SLOT1" meets "Slot1", "Ä.sav" meets "ä.sav", and the later is "SLOT1~2";
// two names that differ otherwise never meet.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

struct SaveEntry;

// One component of a name made safe as above: never empty for a non-empty
// one, never "." or "..", never holding a separator.
std::string safe_entry_component(std::string_view component);

// A name from the store split at every "/" and "\", empty components
// dropped, each component made safe. Empty when nothing but separators.
std::vector<std::string> safe_entry_path(std::string_view name);

// Components joined with "/".
std::string join_entry_path(const std::vector<std::string>& components);

// An entry that got a suffix: the name it would have had, and its own.
struct RenamedEntry {
    std::string from;
    std::string to;
};

// The names given in one archive so far, file or folder; gives each new
// entry a name that is neither.
class EntryNameSet {
public:
    // Gives `components` (made safe, not empty) their name in the archive:
    // a component that meets an earlier file or folder gets the suffix.
    // Yields the name, joined with "/".
    std::string claim(std::vector<std::string>& components);

private:
    // The names given, each folded.
    std::set<std::string, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;
};

// Every entry's name made safe and distinct, in order: an entry whose name
// is nothing once made safe (empty, or only separators) is taken out and
// told to `nameless`. Yields the entries that got a suffix.
std::vector<RenamedEntry> give_entry_names(std::vector<SaveEntry>& entries,
                                           const std::function<void(const SaveEntry&)>& nameless);

// The text of a warning for a renamed entry, names made harmless for a
// terminal.
std::string renamed_entry_text(const RenamedEntry& renamed);

}  // namespace sfe
