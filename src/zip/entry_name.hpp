// The name an entry is stored under.
#pragma once

#include <string>

namespace sfe {

// Split at every backslash and "/", joined with "/"; a drive prefix and
// leading separators removed; empty and "." components dropped; a component
// followed by ".." cancels with it, and a ".." with nothing before it is
// dropped, so no entry points outside the folder it is extracted into; cut at
// the first U+0000.
std::string normalise_entry_name(const std::string& name);

}  // namespace sfe
