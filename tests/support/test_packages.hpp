// The packages and the identity that the store tests describe stores with.
#pragma once

#include <string>

namespace sfe::test {

inline const std::string hades = "SupergiantGamesLLC.Hades_q53c1yqmx7pha";     // in the catalogue
inline const std::string celeste = "MattMakesGamesInc.Celeste_79daxvg0dq3v6";  // in the catalogue
inline const std::string widgets = "Acme.Widgets_8x7k2p0q";  // outside it: entries are container/file

// An identity file: user 26 is "Player One".
inline const std::string player_one = R"({"XboxUserId": 26, "Gamertag": "Player One"})";

}  // namespace sfe::test
