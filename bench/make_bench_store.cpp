// Writes the benchmark's save stores, about SIZE bytes of data in all:
//
//   make-bench-store SIZE DIR
//
//   DIR/first       every catalogued game but Starfield (LOCALAPPDATA=DIR/first):
//                   Celeste with 100,000 containers in one index, Hades,
//                   Control and Persona 5 Royal with thousands of small files
//                   (about 150 MB in all, whatever SIZE), and large files of
//                   1 to 48 MiB for every other game up to SIZE/2.
//   DIR/starfield   Starfield alone: saves of 20 to 60 MB in pieces whose
//                   sizes are no multiple of 16; about SIZE/2 bytes.
//   DIR/index-10k   Celeste alone, 10,000 containers shaped like the 100,000
//                   of DIR/first, for timing how reading an index grows.
//   DIR/first.files, DIR/starfield.files
//                   the data files that the program reads for each store, one
//                   path a line, relative to DIR: what the peers are given.
//   DIR/manifest    key=value facts the benchmark script checks and reports.
//
// The bytes come from one random 1 MiB block read at shifting offsets: cheap,
// not compressible into nothing, and not all zeros. Every size is drawn from
// a fixed sequence, so the same SIZE gives the same stores.
#include "games/catalogue.hpp"
#include "store/user_folders.hpp"
#include "support/store_builder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sfe::test::ContainerSpec;
using sfe::test::FileSpec;
using sfe::test::StoreWriter;
using sfe::test::UserSpec;

// Raised whenever the stores written for a given SIZE change.
constexpr int generator_version = 1;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// User folders: the first piece is the user id in hexadecimal.
constexpr const char* user_folders[] = {
    "E0000A1B2C3D4E5F_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E60_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E61_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E62_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E63_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E64_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E65_00000000000000000000000065D3A4F8",
    "E0000A1B2C3D4E66_00000000000000000000000065D3A4F8",
};
constexpr const char* identity_json =
    R"({"XboxUserId": 16140912176318467679, "Gamertag": "Bench Gamer", "AgeGroup": "Adult"})";

// A fixed pseudo-random sequence (xorshift64).
class Sequence {
public:
    std::uint64_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }
    // A whole number in [lo, hi].
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }

private:
    std::uint64_t x_ = 0x9E3779B97F4A7C15ull;
};

class Content {
public:
    Content() : block_(MiB, '\0') {
        Sequence s;
        for (auto& c : block_) c = char(s.next() >> 56);
    }
    // n bytes of the block, from a starting point that changes every call.
    std::string bytes(std::uint64_t n) {
        std::string out;
        out.reserve(n);
        std::size_t at = start_;
        start_ = (start_ + 4099) % block_.size();
        while (out.size() < n) {
            std::size_t k = std::min<std::uint64_t>(n - out.size(), block_.size() - at);
            out.append(block_, at, k);
            at = 0;
        }
        return out;
    }

private:
    std::string block_;
    std::size_t start_ = 0;
};

// What one store holds, for the manifest and the peers' file list.
struct StoreFacts {
    std::uint64_t bytes = 0;     // data bytes the program reads
    std::uint64_t files = 0;     // data files the program reads
    std::uint64_t archives = 0;  // archives the program writes (games x users)
    std::uint64_t entries = 0;   // entries in those archives
    std::vector<std::string> paths;  // relative to DIR
};

// A game's save store in one of the stores, relative to DIR.
fs::path game_store(const std::string& store, const std::string& title) {
    return sfe::save_store_path(fs::path(store) / "Packages", *sfe::package_of(title));
}

class Bench {
public:
    explicit Bench(fs::path dir) : dir_(std::move(dir)) {}

    Sequence seq;
    Content content;

    // A file with fresh content; the description is built in place so that large
    // data is not copied.
    static void add_file(ContainerSpec& c, const std::string& name, std::string data) {
        FileSpec f;
        f.name = sfe::test::u16(name);
        f.data = std::move(data);
        c.files.push_back(std::move(f));
    }

    // Writes one user of one game into the store `store` (a folder of DIR),
    // records its data files, and frees its data.
    void write_user(const std::string& store, const std::string& title, const std::string& folder,
                    const std::function<void(UserSpec&)>& fill, StoreFacts& facts,
                    std::uint64_t entries_per_container_extra = 0) {
        StoreWriter writer(dir_ / store / "Packages");
        UserSpec& user = writer.game(title).user(folder);
        fill(user);
        writer.write();
        // Relative to DIR: where the peers run.
        const std::string user_dir =
            (game_store(store, title) / folder).generic_string() + "/";
        facts.archives += 1;
        for (const ContainerSpec& c : user.containers) {
            facts.entries += entries_per_container_extra;
            for (const FileSpec& f : c.files) {
                facts.paths.push_back(user_dir + sfe::guid_name(*c.guid) + "/" + sfe::guid_name(*f.guid));
                facts.bytes += f.data.size();
                facts.files += 1;
            }
        }
    }

    void identity(const std::string& store) {
        StoreWriter writer(dir_ / store / "Packages");
        writer.identity(identity_json);
        writer.write();
    }

    void write_list(const std::string& name, const StoreFacts& facts) {
        std::ofstream out(dir_ / name, std::ios::binary);
        for (const std::string& p : facts.paths) out << p << '\n';
        if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// Celeste: n containers of one tiny file each (single-file layout).
void fill_celeste(Bench& b, UserSpec& u, int count) {
    Sequence sizes;  // its own sequence: the 10k store has the shape of the 100k one
    for (int i = 0; i < count; ++i) {
        auto& c = u.container(i == 0 ? "settings" : std::to_string(i - 1));
        Bench::add_file(c, "data", b.content.bytes(sizes.between(100, 900)));
    }
}

// Hades: one container of 4,000 small files (first-container layout).
void fill_hades(Bench& b, UserSpec& u) {
    auto& c = u.container("Hades");
    for (int i = 0; i < 4000; ++i)
        Bench::add_file(c, "Profile" + std::to_string(i) + ".sav", b.content.bytes(b.seq.between(1 * KiB, 16 * KiB)));
}

// Control: 1,500 containers of two small files (chunk-folders layout; the
// program adds one display-name file per container).
void fill_control(Bench& b, UserSpec& u) {
    for (int i = 0; i < 1500; ++i) {
        auto& c = u.container(i % 2 ? "--autosave" + std::to_string(i) : "profile\\slot" + std::to_string(i));
        Bench::add_file(c, "savegame", b.content.bytes(b.seq.between(4 * KiB, 32 * KiB)));
        Bench::add_file(c, "meta", b.content.bytes(200));
    }
}

// Persona 5 Royal: 1,000 containers of two files (container-folders layout).
void fill_persona(Bench& b, UserSpec& u) {
    for (int i = 0; i < 1000; ++i) {
        auto& c = u.container("DATA" + std::to_string(i));
        Bench::add_file(c, "SAVE", b.content.bytes(b.seq.between(8 * KiB, 48 * KiB)));
        Bench::add_file(c, "THUMB", b.content.bytes(9 * KiB));
    }
}

// The large-file games share what is left of the first store's half.
enum class Rule { SingleFile, FirstContainer, DigitStripped, ContainerFolders };
struct LargeGame {
    const char* title;
    Rule rule;
    std::vector<std::uint64_t> sizes;  // one data file each
};

void fill_large(Bench& b, UserSpec& u, const LargeGame& g) {
    for (std::size_t i = 0; i < g.sizes.size(); ++i) {
        std::string n = std::to_string(i);
        std::string data = b.content.bytes(g.sizes[i]);
        switch (g.rule) {
        case Rule::SingleFile:
            Bench::add_file(u.container("slot" + n), "data", std::move(data));
            break;
        case Rule::FirstContainer:
            Bench::add_file(u.containers.empty() ? u.container("Save") : u.containers.front(),
                            "SaveData" + n, std::move(data));
            break;
        case Rule::DigitStripped:
            Bench::add_file(u.container(n + "Slot" + n), "data", std::move(data));
            break;
        case Rule::ContainerFolders:
            Bench::add_file(u.container("DATA" + n), "SAVE", std::move(data));
            break;
        }
    }
}

// Starfield: saves of 20 to 60 MB, each a header piece and pieces of 6 to
// 16 MiB whose sizes are no multiple of 16.
using Pieces = std::vector<std::uint64_t>;  // piece sizes, the header first
void fill_starfield(Bench& b, UserSpec& u, const std::vector<Pieces>& saves) {
    int n = 0;
    for (const Pieces& pieces : saves) {
        char name[96];
        std::snprintf(name, sizeof name, "Saves/Save%d_13CA6711_506C61796572_%06d_20231010234537_1_0_4.sfs", n, n);
        ++n;
        auto& c = u.container(name);
        Bench::add_file(c, "BETHESDAPFH", b.content.bytes(pieces[0]));
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            std::snprintf(name, sizeof name, "P%zuP", i - 1);
            Bench::add_file(c, name, b.content.bytes(pieces[i]));
        }
    }
}

std::uint64_t misaligned(std::uint64_t n) { return n % 16 ? n : n - 7; }

// A save of about `total` bytes: a header piece of 1,000 to 9,000 bytes, then
// pieces of 6 to 16 MiB, the last one what is left; every size misaligned.
Pieces starfield_save(Sequence& seq, std::uint64_t total) {
    Pieces pieces = {misaligned(seq.between(1000, 9000))};
    std::uint64_t left = total - pieces[0];
    for (;;) {
        std::uint64_t n = misaligned(seq.between(6 * MiB, 16 * MiB));
        if (n + 4096 >= left) {
            pieces.push_back(misaligned(left));
            return pieces;
        }
        pieces.push_back(n);
        left -= n;
    }
}

void write_manifest(const fs::path& dir, std::uint64_t size, const StoreFacts& first,
                    const StoreFacts& starfield, std::uint64_t largest_piece,
                    const fs::path& index_10k, const fs::path& index_100k) {
    std::ofstream m(dir / "manifest", std::ios::binary);
    // bench/run reuses a store only when both lines match.
    m << "generator=" << generator_version << "\nsize=" << size << '\n'
      << "first_bytes=" << first.bytes << "\nfirst_files=" << first.files
      << "\nfirst_archives=" << first.archives << "\nfirst_entries=" << first.entries << '\n'
      << "starfield_bytes=" << starfield.bytes << "\nstarfield_files=" << starfield.files
      << "\nstarfield_archives=" << starfield.archives << "\nstarfield_entries=" << starfield.entries << '\n'
      << "largest_piece=" << largest_piece << '\n'
      << "index_10k=" << index_10k.string() << "\nindex_100k=" << index_100k.string() << '\n';
    if (!m) throw std::runtime_error("cannot write the manifest");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-bench-store SIZE_IN_BYTES DIR\n");
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
    if (size == 0) {
        std::fprintf(stderr, "make-bench-store: SIZE must be a positive number of bytes\n");
        return 2;
    }
    const fs::path dir = fs::absolute(argv[2]);
    if (fs::exists(dir) && !fs::is_empty(dir)) {
        std::fprintf(stderr, "make-bench-store: %s is not empty\n", dir.string().c_str());
        return 2;
    }
    fs::create_directories(dir);
    Bench b(dir);
    const std::uint64_t starfield_budget = size / 2;
    const std::uint64_t first_budget = size - starfield_budget;

    // The first store: small-file games first, then the large files.
    StoreFacts first;
    const char* user = user_folders[0];
    b.write_user("first", "Celeste", user, [&](UserSpec& u) { fill_celeste(b, u, 100000); }, first);
    fs::path index_100k = game_store("first", "Celeste") / user;
    b.write_user("first", "Hades", user, [&](UserSpec& u) { fill_hades(b, u); }, first);
    b.write_user("first", "Control", user, [&](UserSpec& u) { fill_control(b, u); }, first,
                 1);  // + one display-name file per container
    b.write_user("first", "Persona 5 Royal", user, [&](UserSpec& u) { fill_persona(b, u); }, first);

    std::vector<LargeGame> large = {
        {"Yakuza 0", Rule::SingleFile, {}},
        {"Yakuza Like a Dragon", Rule::SingleFile, {}},
        {"Final Fantasy XV", Rule::SingleFile, {}},
        {"A Plague Tale: Requiem", Rule::SingleFile, {}},
        {"High on Life", Rule::SingleFile, {}},
        {"Palworld", Rule::SingleFile, {}},
        {"Atomic Heart", Rule::SingleFile, {}},
        {"Octopath Traveller", Rule::FirstContainer, {}},
        {"Just Cause 4", Rule::FirstContainer, {}},
        {"Totally Accurate Battle Simulator", Rule::FirstContainer, {}},
        {"Chained Echoes", Rule::FirstContainer, {}},
        {"Chorus", Rule::FirstContainer, {}},
        {"Lies of P", Rule::DigitStripped, {}},
        {"Persona 5 Tactica", Rule::ContainerFolders, {}},
        {"Wo Long: Fallen Dynasty", Rule::ContainerFolders, {}},
    };
    // Every game gets one file of 256 KiB; the rest is dealt out round-robin
    // in files of 1 to 48 MiB.
    std::uint64_t planned = first.bytes;
    for (auto& g : large) g.sizes.push_back(256 * KiB), planned += 256 * KiB;
    for (std::size_t i = 0; planned < first_budget; ++i) {
        std::uint64_t n = std::min(b.seq.between(1 * MiB, 48 * MiB), first_budget - planned);
        large[i % large.size()].sizes.push_back(n);
        planned += n;
    }
    for (const LargeGame& g : large)
        b.write_user("first", g.title, user, [&](UserSpec& u) { fill_large(b, u, g); }, first);
    first.entries += first.files;  // one entry per data file besides
    b.identity("first");
    b.write_list("first.files", first);

    // The Starfield store, split into users of at most 512 MiB so that the
    // generator never holds more than that in memory.
    StoreFacts starfield;
    std::vector<std::vector<Pieces>> sf_users(1);
    std::uint64_t sf_planned = 0, user_bytes = 0, largest_piece = 0;
    while (sf_planned < starfield_budget || sf_users.front().empty()) {
        Pieces pieces = starfield_save(b.seq, b.seq.between(20'000'000, 60'000'000));
        std::uint64_t total = 0;
        for (std::uint64_t p : pieces) total += p, largest_piece = std::max(largest_piece, p);
        if (user_bytes + total > 512 * MiB && !sf_users.back().empty()) {
            if (sf_users.size() == std::size(user_folders)) break;
            sf_users.emplace_back();
            user_bytes = 0;
        }
        sf_users.back().push_back(std::move(pieces));
        user_bytes += total;
        sf_planned += total;
    }
    for (std::size_t i = 0; i < sf_users.size(); ++i) {
        b.write_user("starfield", "Starfield", user_folders[i],
                     [&](UserSpec& u) { fill_starfield(b, u, sf_users[i]); }, starfield);
        starfield.entries += sf_users[i].size();
    }
    b.identity("starfield");
    b.write_list("starfield.files", starfield);

    // The index store: Celeste alone, 10,000 containers of the same shape.
    StoreFacts ignored;
    b.write_user("index-10k", "Celeste", user, [&](UserSpec& u) { fill_celeste(b, u, 10000); }, ignored);
    fs::path index_10k = game_store("index-10k", "Celeste") / user;

    write_manifest(dir, size, first, starfield, largest_piece, index_10k, index_100k);
    std::printf("first store: %llu bytes in %llu files; Starfield store: %llu bytes in %llu files\n",
                (unsigned long long)first.bytes, (unsigned long long)first.files,
                (unsigned long long)starfield.bytes, (unsigned long long)starfield.files);
    return 0;
}
