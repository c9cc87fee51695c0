#include "games/catalogue.hpp"

namespace sfe {

namespace {

using enum LayoutRule;

constexpr CatalogueEntry catalogue[] = {
    {"Yakuza 0", "SEGAofAmericaInc.Yakuza0PC_s751p9cej88mt", SingleFile, ""},
    {"Yakuza Like a Dragon", "SEGAofAmericaInc.Yazawa_s751p9cej88mt", SingleFile, ""},
    {"Octopath Traveller", "39EA002F.FrigateMS_n746a19ndrrjg", FirstContainer, ""},
    {"Just Cause 4", "39C668CD.JustCause4-BaseGame_r7bfsmp40f67j", FirstContainer, ""},
    {"Hades", "SupergiantGamesLLC.Hades_q53c1yqmx7pha", FirstContainer, ""},
    {"Control", "505GAMESS.P.A.ControlPCGP_tefn33qh9azfc", ChunkFolders, ""},
    {"Atomic Heart", "FocusHomeInteractiveSA.579645D26CFD_4hny5m903y3g0", SingleFile, ".sav"},
    {"Chorus", "DeepSilver.UnleashedGoF_hmv7qcest37me", FirstContainer, ".sav"},
    {"Final Fantasy XV", "39EA002F.FINALFANTASYXVforPC_n746a19ndrrjg", SingleFile, ""},
    {"Starfield", "BethesdaSoftworks.ProjectGold_3275kfvn8vcwc", ChunkedSaves, ""},
    {"A Plague Tale: Requiem", "FocusHomeInteractiveSA.APlagueTaleRequiem-Windows_4hny5m903y3g0", SingleFile, ""},
    {"High on Life", "2637SquanchGamesInc.HighonLife_mh7dg3tfmz2cj", SingleFile, ".sav"},
    {"Lies of P", "Neowiz.3616725F496B_r4z3116tdh636", DigitStripped, ".sav"},
    {"Totally Accurate Battle Simulator", "LandfallGames.TotallyAccurateBattleSimulator_r2vq7k2y0v9ct", FirstContainer, ""},
    {"Celeste", "MattMakesGamesInc.Celeste_79daxvg0dq3v6", SingleFile, ""},
    {"Persona 5 Royal", "SEGAofAmericaInc.F0cb6b3aer_s751p9cej88mt", ContainerFolders, ""},
    {"Persona 5 Tactica", "SEGAofAmericaInc.s0cb6b3ael_s751p9cej88mt", ContainerFolders, ""},
    {"Chained Echoes", "DECK13.ChainedEchoesRelease_rn1dn9jh54zft", FirstContainer, ""},
    {"Wo Long: Fallen Dynasty", "946B6A6E.WoLongFallenDynasty_dkffhzhmh6pmy", ContainerFolders, ""},
    {"Palworld", "PocketpairInc.Palworld_ad4psfrxyesvt", SingleFile, ".sav"},
};

}  // namespace

const std::span<const CatalogueEntry> supported_xgp_apps = catalogue;

const CatalogueEntry* game_by_title(std::string_view title) {
    for (const CatalogueEntry& game : supported_xgp_apps)
        if (game.title == title) return &game;
    return nullptr;
}

const CatalogueEntry* game_by_package(std::string_view package) {
    for (const CatalogueEntry& game : supported_xgp_apps)
        if (game.package == package) return &game;
    return nullptr;
}

std::optional<std::string_view> package_of(std::string_view title) {
    const CatalogueEntry* game = game_by_title(title);
    return game ? std::optional(game->package) : std::nullopt;
}

}  // namespace sfe
