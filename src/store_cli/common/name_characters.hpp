// What makes a name from data unfit for a file or folder on the disks the
// archives travel to (NTFS, exFAT, ext4) and for the tools that show or
// extract them. One table for the archives' own file names and for the
// entry names inside them.
#pragma once

#include <string_view>

namespace sfe {

// A character no name part may hold: a separator ("/", "\"), a control
// character (C0, DEL, C1), a bidirectional formatting character (it shows
// the name in another order than it has: "evas.exe" with U+202E before
// "exe"), or one that Windows forbids in a name (<>:"|?*; ":" would also
// name an alternate data stream or a drive).
bool unfit_in_name(char32_t c);

// Whether Windows takes a name with this stem (the part before its first
// dot) for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and
// LPT0-LPT9, also with a superscript digit, in any letter case and with
// spaces after it.
bool is_device_name(std::string_view stem);

}  // namespace sfe
