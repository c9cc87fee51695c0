// savefile-store place --undo ARCHIVE: puts a destination folder back as it
// was before a placing, from the placing's backup archive and the record in
// it (place_record.hpp), whether the placing finished or was killed
// half-way. Every replaced file that still holds what the placing wrote gets
// its copy back (its permissions and time too), every added file that still
// holds the save is removed, and the folders the placing made go when they
// are empty. A file that holds something else (the game or Steam wrote it
// since) is left alone and named; so is one whose copy in the archive does
// not match the record. Each copy is written beside its file and renamed
// over it: the placed file goes only once its replacement is whole.
//
// The archive is untrusted: its record decides nothing outside the folder
// it names, through no link, and that folder is taken only when this
// computer's journal (place_journal.hpp) holds a placing of this archive
// into it, or --into names the same folder.
#pragma once

#include "store_cli/command_line.hpp"
#include "store_cli/place/place_command.hpp"

namespace sfe {

class Console;

// Exit statuses: 0 the folder is as it was; 2 the folder must be confirmed
// with --into; 3 refused or failed, nothing changed (no record, a damaged
// archive, Steam running, another run placing); 5 some files could not be
// put back (named).
int undo_placing(const PlaceRequest& request, Console& console, const PlaceMachine& machine);

}  // namespace sfe
