// Writes a realistic sample save store for every catalogued game, for the
// demo and for trying the program by hand:
//
//   make-sample-store [--leftovers] DIR
//       writes DIR/Packages/... (use DIR as LOCALAPPDATA)
//
// Two users for some games, an identity file with a gamertag for one of
// them, a game that is not in the catalogue (Acme.Widgets_8x7k2p0q, the
// man page's and the README's example), every layout rule, Starfield saves in misaligned pieces, a backup
// folder and a container whose sync is not complete. With --leftovers, also
// what a failed sync leaves for salvage and no export shows: in Hades, an
// older file list beside the current one, and a container folder that the
// index no longer names; in Control, a data file that no file list names.
#include "games/catalogue.hpp"
#include "support/store_builder.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using sfe::test::StoreWriter;
using sfe::test::UserSpec;

// Deterministic bytes that look like save data.
std::string bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return s;
}

constexpr const char* player = "E0000A1B2C3D4E5F_00000000000000000000000065D3A4F8";  // has a gamertag
constexpr const char* sibling = "E0000A1B2C3D4E60_00000000000000000000000065D3A4F8";  // shown by id

// Fixed times for the leftovers' data files, a day apart, so that salvage's
// newest-first order shows: 2023-10-10, 11 and 12, 12:00 UTC.
constexpr std::int64_t day = 86400;
constexpr std::int64_t leftover_time = 1696939200;

void add_games(StoreWriter& store, bool leftovers) {
    unsigned seed = 1;
    // Each call gives new bytes.
    auto data = [&seed](std::size_t n) { return bytes(n, seed++); };
    auto single = [&](const char* title, std::initializer_list<const char*> containers) {
        UserSpec& u = store.game(title).user(player);
        for (const char* c : containers) u.container(c).file("data", data(2000 + 300 * containers.size()));
    };
    single("Yakuza 0", {"system.sav", "save00.sav", "save01.sav"});
    single("Yakuza Like a Dragon", {"system.sav", "data0000.sav"});
    single("Final Fantasy XV", {"gameplay0.save", "gameplay1.save", "options.save"});
    single("A Plague Tale: Requiem", {"Profile", "Slot_0"});
    single("Celeste", {"settings", "0", "1"});
    single("High on Life", {"Slot1", "Slot2"});
    single("Palworld", {"Level", "LevelMeta", "LocalData"});
    single("Atomic Heart", {"SaveGame0", "Options"});

    auto first = [&](const char* title, std::initializer_list<const char*> files) {
        auto& c = store.game(title).user(player).container("Save");
        for (const char* f : files) c.file(f, data(1500 + 100 * files.size()));
    };
    first("Octopath Traveller", {"SaveData0", "SaveData1", "SystemData"});
    first("Just Cause 4", {"savegame.dat", "profile.dat"});
    first("Totally Accurate Battle Simulator", {"progress.bin", "settings.bin"});
    first("Chained Echoes", {"savegame0.json", "settings.json"});
    first("Chorus", {"Profile", "Slot0", "Slot1"});
    {
        // Hades: two users; the second is labelled by its id.
        auto& game = store.game("Hades");
        auto& first_user = game.user(player);
        auto& hades = first_user.container("Hades");
        hades.file("Profile1.sav", data(40000)).file("Profile1_Temp.sav", data(300));
        game.user(sibling).container("Hades").file("Profile2.sav", data(38000));
        if (leftovers) {
            // The index selects container.3; container.2 names an earlier
            // save under a data file of its own.
            hades.number = 3;
            hades.older_list(2).file("Profile1.sav", data(39000), leftover_time).names("Profile1_Temp.sav",
                                                                                     hades.files[1]);
            // A folder that no index record names, with its own list.
            first_user.lost_container().file("Profile1.sav", data(37000), leftover_time + 2 * day);
        }
    }
    {
        auto& u = store.game("Control").user(player);
        auto& autosave = u.container("--autosave");
        autosave.file("savegame", data(120000)).file("meta", data(200));
        if (leftovers) autosave.unlisted_file(data(118000), leftover_time + day);
        u.container("profile\\settings").file("settings", data(500));
    }
    {
        auto& u = store.game("Lies of P").user(player);
        u.container("0SaveData").file("data", data(90000));
        u.container("1SaveData").file("data", data(91000));
        u.container("Settings").file("data", data(700));
    }
    {
        // A game the catalogue does not know, which only savefile-store
        // exports, as container/file.
        auto& u = store.package("Acme.Widgets_8x7k2p0q").user(player);
        u.container("Slot 1").file("data", data(3000));
        u.container("Settings").file("data", data(400));
    }
    for (const char* title : {"Persona 5 Royal", "Persona 5 Tactica", "Wo Long: Fallen Dynasty"}) {
        auto& u = store.game(title).user(player);
        u.container("DATA01").file("SAVE", data(60000)).file("THUMB", data(9000));
        u.container("SYSTEM").file("SYSTEM", data(4000));
    }
    {
        // Starfield: each save in pieces whose sizes are no multiple of 16.
        auto& game = store.game("Starfield");
        game.other_folders = {"backup.20231011"};
        auto& u = game.user(player);
        auto save = [&](const char* name, std::initializer_list<std::size_t> sizes) {
            auto& c = u.container(name);
            c.file("BETHESDAPFH", data(37));
            int n = 0;
            for (std::size_t size : sizes) {
                // Built by appending: GCC 12 warns (-Wrestrict, wrongly) at -O3
                // where a string literal is put before a std::string with +.
                std::string piece = "P";
                piece += std::to_string(n++);
                piece += 'P';
                c.file(piece, data(size));
            }
        };
        save("Saves/Quicksave0_13CA6711_506C61796572_000008_20231010234537_1_0_4.sfs", {65531, 65536, 1234});
        save("Saves/Autosave1_13CA6711_506C61796572_000039_20231011001742_1_0_4.sfs", {65533, 17});
        u.container("Saves/Autosave2_13CA6711_506C61796572_000040_20231011002150_1_0_4.sfs").has_file_list = false;
        auto& other = game.user(sibling);
        other.container("Saves/Save1_FC1ED60A_4F74686572_000002_20231007160123_1_0_4.sfs")
            .file("BETHESDAPFH", data(41))
            .file("P0P", data(30001));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool leftovers = argc == 3 && std::string(argv[1]) == "--leftovers";
    if (argc != 2 + leftovers) {
        std::fprintf(stderr,
                     "usage: make-sample-store [--leftovers] DIR\n"
                     "  writes DIR/Packages; run the program with LOCALAPPDATA=DIR\n"
                     "  --leftovers: also what a failed sync leaves for salvage (an older file list,\n"
                     "  a data file that no list names, a container folder the index does not name)\n");
        return 2;
    }
    std::filesystem::path dir = argv[leftovers ? 2 : 1];
    StoreWriter store(dir / "Packages");
    add_games(store, leftovers);
    store.identity(R"({"XboxUserId": 16140912176318467679, "Gamertag": "Sample Gamer", "AgeGroup": "Adult"})");
    store.write();
    std::printf("Sample store written to %s\n", (dir / "Packages").string().c_str());
    return 0;
}
