/*
 * Holds one constant row per supported game and finds a row by exact title or package name. Each
 * game is a chain of constants: its folder forms, and for some games a list of settings names,
 * feed a SteamVersion, and the catalogue row points at that. The spans, views and pointers own
 * nothing; they refer to arrays and literals that last as long as the program, so a row handed out
 * stays valid and is not freed. Each link must be declared before the one that refers to it.
 */
#include "games/catalogue.hpp"

namespace sfe {

namespace {

// Where the Steam version of each game keeps its saves (the public
// save-location wiki and the publishers' own pages). A form names its root
// (SteamFolderBase) and the path below it; on Linux the Windows roots are
// looked for in the game's Proton prefix.
namespace steam_rows {

using enum SteamFolderBase;

// Shared by the games whose only folder form lies under steam_userdata, except Control, which
// carries the publisher's own steps instead.
constexpr std::string_view steam_cloud_note =
    "This is Steam Cloud's own folder: when Steam starts next it shows a conflict; keep the local files.";

// For an account folder 42 this form means <steam>/userdata/42/638970/remote. The app id inside
// the path is plain text, so it has to be kept equal to the app_id given in the SteamVersion.
constexpr SteamFolderForm yakuza0_folders[] = {{steam_userdata, "<account>/638970/remote"}};
constexpr SteamVersion yakuza0_steam{638970, yakuza0_folders, {}, "", steam_cloud_note};

constexpr SteamFolderForm yakuza_lad_folders[] = {{roaming_app_data, "Sega/YakuzaLikeADragon/<account>"}};
// The fields go by position: app id, folders, entries never placed, refusal, note. This text sits
// in the refusal slot, which makes `place` turn the game down; one slot later it would only be
// shown with the plan.
constexpr SteamVersion yakuza_lad_steam{
    1235140, yakuza_lad_folders, {},
    "the Game Pass saves must be decrypted, cut and re-encrypted before the Steam version reads them, "
    "which a copy cannot do",
    ""};

constexpr SteamFolderForm octopath_folders[] = {{documents, "My Games/Octopath_Traveler/<account>/SaveGames"}};
constexpr SteamVersion octopath_steam{921570, octopath_folders, {}, "", ""};

constexpr SteamFolderForm just_cause4_folders[] = {{steam_userdata, "<account>/517630/remote"}};
// The catalogue row uses FirstContainer, so entries keep the files' own names and this must be the
// file name as it stands in the container.
constexpr std::string_view just_cause4_settings[] = {"local_settings.json"};
constexpr SteamVersion just_cause4_steam{517630, just_cause4_folders, just_cause4_settings, "", steam_cloud_note};

// "Saved Games" is here a folder inside Documents, not the saved_games root.
constexpr SteamFolderForm hades_folders[] = {{documents, "Saved Games/Hades"}};
constexpr SteamVersion hades_steam{
    1145360, hades_folders, {}, "",
    "The publisher reports Steam Cloud putting older saves over local ones: keep the local files if Steam "
    "shows a conflict."};

constexpr SteamFolderForm control_folders[] = {{steam_userdata, "<account>/870780/remote"}};
// The first name covers an entry called exactly that, the second everything in a folder of that
// name. The row uses ChunkFolders, so a container "preferences_data" gives entries such as
// "preferences_data/--containerDisplayName.chunk", which only the form with the slash covers.
constexpr std::string_view control_settings[] = {"preferences_data", "preferences_data/"};
constexpr SteamVersion control_steam{
    870780, control_folders, control_settings, "",
    "This is Steam Cloud's own folder. The publisher's steps: quit Steam, replace the files, and choose the "
    "local files when Steam shows a conflict."};

constexpr SteamFolderForm atomic_heart_folders[] = {{local_app_data, "AtomicHeart/Saved/SaveGames"}};
constexpr SteamVersion atomic_heart_steam{668580, atomic_heart_folders, {}, "", ""};

// The order is the preference: where both folders exist, the one under Saved comes first.
constexpr SteamFolderForm chorus_folders[] = {{local_app_data, "SpacePrototype/Saved/SaveGames"},
                                              {local_app_data, "SpacePrototype/SaveGames"}};
constexpr SteamVersion chorus_steam{1153640, chorus_folders, {}, "", ""};

// The forms of one game may start at different roots; the Documents folder is preferred to Steam
// Cloud's.
constexpr SteamFolderForm ffxv_folders[] = {{documents, "My Games/FINAL FANTASY XV/Steam/<account>/savestorage"},
                                            {steam_userdata, "<account>/637650/remote"}};
constexpr SteamVersion ffxv_steam{637650, ffxv_folders, {}, "", ""};

constexpr SteamFolderForm starfield_folders[] = {{documents, "My Games/Starfield/Saves"}};
constexpr SteamVersion starfield_steam{
    1716740, starfield_folders, {}, "",
    "The saves are placed as the archive holds them, put together from their pieces."};

constexpr SteamFolderForm plague_tale_requiem_folders[] = {{steam_userdata, "<account>/1182900/remote"}};
constexpr SteamVersion plague_tale_requiem_steam{1182900, plague_tale_requiem_folders, {}, "", steam_cloud_note};

constexpr SteamFolderForm high_on_life_folders[] = {{local_app_data, "Oregon/Saved/SaveGames"}};
constexpr SteamVersion high_on_life_steam{1583230, high_on_life_folders, {}, "", ""};

constexpr SteamFolderForm lies_of_p_folders[] = {{install, "LiesofP/Saved/SaveGames/<account>"}};
constexpr SteamVersion lies_of_p_steam{
    1627720, lies_of_p_folders, {}, "", "The Steam version keeps its saves inside the game's install folder."};

constexpr SteamFolderForm tabs_folders[] = {
    {local_low, "Landfall Games/Totally Accurate Battle Simulator/Saved"}};
constexpr SteamVersion tabs_steam{508440, tabs_folders, {}, "", ""};

// The second form is for the Linux native version, ~/.local/share/Celeste/Saves by default.
constexpr SteamFolderForm celeste_folders[] = {{install, "Saves"}, {xdg_data_home, "Celeste/Saves"}};
// SingleFile names an entry after its container and the row adds no suffix, so this is the bare
// container name. If the row gained a suffix, this name would need it too.
constexpr std::string_view celeste_settings[] = {"settings.celeste"};
constexpr SteamVersion celeste_steam{504230, celeste_folders, celeste_settings, "", ""};

constexpr SteamFolderForm persona5_royal_folders[] = {{roaming_app_data, "SEGA/P5R/Steam/<account>/savedata"}};
constexpr SteamVersion persona5_royal_steam{
    1687950, persona5_royal_folders, {}, "", "The saves go only into the savedata folder."};

// The wiki writes this folder under Local AppData with "Roaming" in it; the
// game's own folder is the one under Roaming AppData, taken only when there.
constexpr SteamFolderForm persona5_tactica_folders[] = {{roaming_app_data, "SEGA/P5T/Steam/<account>/Save"}};
constexpr SteamVersion persona5_tactica_steam{2254740, persona5_tactica_folders, {}, "", ""};

// The second form is for the Linux native version, under ~/.config by default.
constexpr SteamFolderForm chained_echoes_folders[] = {
    {local_low, "Chained Echoes/Chained Echoes"},
    {xdg_config_home, "unity3d/Chained Echoes/Chained Echoes"}};
constexpr SteamVersion chained_echoes_steam{1229240, chained_echoes_folders, {}, "", ""};

constexpr SteamFolderForm wo_long_folders[] = {{documents, "KoeiTecmo/Wolong/Savedata/<account>"}};
// ContainerFolders names entries "container/file", so the form with the slash is the one that
// holds back this container's files.
constexpr std::string_view wo_long_settings[] = {"SYSTEMSAVEDATA00", "SYSTEMSAVEDATA00/"};
constexpr SteamVersion wo_long_steam{
    1448440, wo_long_folders, wo_long_settings, "",
    "SYSTEMSAVEDATA00 holds the game's settings and is not placed: copied between the versions it is "
    "reported to make the game call the saves damaged."};

constexpr SteamFolderForm palworld_folders[] = {{local_app_data, "Pal/Saved/SaveGames/<account>"}};
// Refused in the same way as Yakuza Like a Dragon: the reason fills the refusal slot and the note
// stays empty.
constexpr SteamVersion palworld_steam{
    1623730, palworld_folders, {},
    "a player is tied to the platform's account id (the Steam version asks for a new character), and the "
    "Game Pass version's world data is reported to be in another form",
    ""};

}  // namespace steam_rows

using enum LayoutRule;

// The suffix brings its own dot and is appended as it is: with ".sav", SingleFile turns container
// "Slot1" into "Slot1.sav", and DigitStripped turns "12Slot" into "Slot.sav". Titles and packages
// must stay unique, because the lookups stop at the first match and would not reach a second row.
constexpr CatalogueEntry catalogue[] = {
    {"Yakuza 0", "SEGAofAmericaInc.Yakuza0PC_s751p9cej88mt", SingleFile, "", &steam_rows::yakuza0_steam},
    {"Yakuza Like a Dragon", "SEGAofAmericaInc.Yazawa_s751p9cej88mt", SingleFile, "", &steam_rows::yakuza_lad_steam},
    {"Octopath Traveller", "39EA002F.FrigateMS_n746a19ndrrjg", FirstContainer, "", &steam_rows::octopath_steam},
    {"Just Cause 4", "39C668CD.JustCause4-BaseGame_r7bfsmp40f67j", FirstContainer, "", &steam_rows::just_cause4_steam},
    {"Hades", "SupergiantGamesLLC.Hades_q53c1yqmx7pha", FirstContainer, "", &steam_rows::hades_steam},
    {"Control", "505GAMESS.P.A.ControlPCGP_tefn33qh9azfc", ChunkFolders, "", &steam_rows::control_steam},
    {"Atomic Heart", "FocusHomeInteractiveSA.579645D26CFD_4hny5m903y3g0", SingleFile, ".sav", &steam_rows::atomic_heart_steam},
    {"Chorus", "DeepSilver.UnleashedGoF_hmv7qcest37me", FirstContainer, ".sav", &steam_rows::chorus_steam},
    {"Final Fantasy XV", "39EA002F.FINALFANTASYXVforPC_n746a19ndrrjg", SingleFile, "", &steam_rows::ffxv_steam},
    {"Starfield", "BethesdaSoftworks.ProjectGold_3275kfvn8vcwc", ChunkedSaves, "", &steam_rows::starfield_steam},
    {"A Plague Tale: Requiem", "FocusHomeInteractiveSA.APlagueTaleRequiem-Windows_4hny5m903y3g0", SingleFile, "",
     &steam_rows::plague_tale_requiem_steam},
    {"High on Life", "2637SquanchGamesInc.HighonLife_mh7dg3tfmz2cj", SingleFile, ".sav", &steam_rows::high_on_life_steam},
    {"Lies of P", "Neowiz.3616725F496B_r4z3116tdh636", DigitStripped, ".sav", &steam_rows::lies_of_p_steam},
    {"Totally Accurate Battle Simulator", "LandfallGames.TotallyAccurateBattleSimulator_r2vq7k2y0v9ct",
     FirstContainer, "", &steam_rows::tabs_steam},
    {"Celeste", "MattMakesGamesInc.Celeste_79daxvg0dq3v6", SingleFile, "", &steam_rows::celeste_steam},
    {"Persona 5 Royal", "SEGAofAmericaInc.F0cb6b3aer_s751p9cej88mt", ContainerFolders, "", &steam_rows::persona5_royal_steam},
    {"Persona 5 Tactica", "SEGAofAmericaInc.s0cb6b3ael_s751p9cej88mt", ContainerFolders, "",
     &steam_rows::persona5_tactica_steam},
    {"Chained Echoes", "DECK13.ChainedEchoesRelease_rn1dn9jh54zft", FirstContainer, "", &steam_rows::chained_echoes_steam},
    {"Wo Long: Fallen Dynasty", "946B6A6E.WoLongFallenDynasty_dkffhzhmh6pmy", ContainerFolders, "",
     &steam_rows::wo_long_steam},
    {"Palworld", "PocketpairInc.Palworld_ad4psfrxyesvt", SingleFile, ".sav", &steam_rows::palworld_steam},
};

}  // namespace

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to it. The span takes its length from the array, so a new
// row needs no count changed.
const std::span<const CatalogueEntry> supported_xgp_apps = catalogue;

const CatalogueEntry* game_by_title(std::string_view title) {
    // Iterates by reference because the address is returned: with a copy, it would dangle once the
    // loop ended.
    for (const CatalogueEntry& game : supported_xgp_apps)
        if (game.title == title) return &game;
    return nullptr;
}

// The whole name must match, letter case and the part after the underscore included.
const CatalogueEntry* game_by_package(std::string_view package) {
    for (const CatalogueEntry& game : supported_xgp_apps)
        if (game.package == package) return &game;
    return nullptr;
}

// The view returned refers to the row's literal, not to `title`, so it outlives the argument.
// "Hades" gives "SupergiantGamesLLC.Hades_q53c1yqmx7pha"; "hades" gives nullopt.
std::optional<std::string_view> package_of(std::string_view title) {
    const CatalogueEntry* game = game_by_title(title);
    return game ? std::optional(game->package) : std::nullopt;
}

}  // namespace sfe
