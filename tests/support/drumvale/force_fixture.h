/*
 * Keeps a tiny data set as text constants and writes it to disk in the folder layout of an
 * installed system. The install step writes the game system, the catalogue and the version mark,
 * and leaves the two key files to writeMeta, which a test can also call alone. Every write goes
 * through writeFile, which makes the folders first. The texts refer to one another by id, so an id
 * changed in the catalogue has to change in the key files as well. Nothing here deletes what it
 * wrote: the caller owns the directory.
 */
#pragma once

// A small Drumvale game system for force tests: one faction ("Iron Court") with a force-options
// selection holding the subfactions, a once-per-force hero with loadouts and upgrades, a line
// unit, a hidden unit, a once-per-force upgrade, and the "meta" key files beside it.

#include <filesystem>
#include <fstream>
#include <string>

namespace tallyhorn::test::drumvale {

// The default folder for each writer, also used by the art fixture, so that files written by
// separate calls land in the same system.
inline constexpr const char* kSystemDir = "drumvale_main";
// Has to stay equal to the catalogue's name attribute and to the name beside the key "iron" in the
// game file; the catalogue's file name is built from it too.
inline constexpr const char* kFaction = "Iron Court";

// The catalogue names this id in its gameSystemId, and its costs name the cost type "pts". With
// the default limit of 100, a captain (40) and two units of spearmen (30 each) fill it exactly; a
// third unit makes 130.
inline constexpr const char* kGameSystem = R"(<?xml version="1.0"?>
<gameSystem id="drumvale" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="pts" name="pts" defaultCostLimit="100"/></costTypes>
  <forceEntries><forceEntry id="fe-warband" name="Warband"/></forceEntries>
</gameSystem>)";

// The captain's loadout has a minimum and a maximum of 1 with the sword as its default, while the
// spearmen's has only a maximum and may stay empty. Both units link to the same banner entry,
// whose limit of 1 counts over the roster: one banner on each satisfies both upgrade groups but
// makes 2 against that limit. Only the captain links to the horn. The ids "ghost", "up-crown" and
// "sf-east" of the key file have no entry here, so those keys lead nowhere.
inline constexpr const char* kCatalogue = R"(<?xml version="1.0"?>
<catalogue id="cat-iron" name="Iron Court" revision="1" library="false" gameSystemId="drumvale" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks>
    <entryLink id="l-options" name="Force Options" targetId="options" type="selectionEntry"/>
    <entryLink id="l-captain" name="Captain" targetId="captain" type="selectionEntry"/>
    <entryLink id="l-spearmen" name="Spearmen" targetId="spearmen" type="selectionEntry"/>
    <entryLink id="l-beast" name="Hidden Beast" targetId="beast" type="selectionEntry"/>
  </entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="options" name="Force Options" type="upgrade">
      <constraints><constraint id="c-opt" type="min" value="1" field="selections" scope="force"/></constraints>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-sub" name="Subfaction">
          <constraints><constraint id="c-sub" type="max" value="1" field="selections" scope="parent"/></constraints>
          <selectionEntries>
            <selectionEntry id="sf-north" name="Northern Host" type="upgrade"/>
            <selectionEntry id="sf-south" name="Southern Host" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="captain" name="Captain" type="unit">
      <constraints><constraint id="c-cap" type="max" value="1" field="selections" scope="roster"/></constraints>
      <costs><cost name="pts" typeId="pts" value="40"/></costs>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-cap-arms" name="Loadout" defaultSelectionEntryId="cap-sword">
          <constraints>
            <constraint id="c-ca1" type="min" value="1" field="selections" scope="parent"/>
            <constraint id="c-ca2" type="max" value="1" field="selections" scope="parent"/>
          </constraints>
          <selectionEntries>
            <selectionEntry id="cap-sword" name="Sword" type="upgrade"/>
            <selectionEntry id="cap-axe" name="Axe" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
        <selectionEntryGroup id="g-cap-up" name="Upgrades">
          <constraints><constraint id="c-cu" type="max" value="1" field="selections" scope="parent"/></constraints>
          <entryLinks>
            <entryLink id="l-cap-banner" name="Banner" targetId="up-banner" type="selectionEntry"/>
            <entryLink id="l-cap-horn" name="Horn" targetId="up-horn" type="selectionEntry"/>
          </entryLinks>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="spearmen" name="Spearmen" type="unit">
      <costs><cost name="pts" typeId="pts" value="30"/></costs>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-sp-arms" name="Loadout">
          <constraints><constraint id="c-sa" type="max" value="1" field="selections" scope="parent"/></constraints>
          <selectionEntries>
            <selectionEntry id="sp-wall" name="Spear Wall" type="upgrade"/>
            <selectionEntry id="sp-line" name="Shield Line" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
        <selectionEntryGroup id="g-sp-up" name="Upgrades">
          <constraints><constraint id="c-su" type="max" value="1" field="selections" scope="parent"/></constraints>
          <entryLinks>
            <entryLink id="l-sp-banner" name="Banner" targetId="up-banner" type="selectionEntry"/>
          </entryLinks>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="beast" name="Hidden Beast" type="unit" hidden="true"/>
    <selectionEntry id="up-banner" name="Banner" type="upgrade">
      <constraints><constraint id="c-banner" type="max" value="1" field="selections" scope="roster"/></constraints>
    </selectionEntry>
    <selectionEntry id="up-horn" name="Horn" type="upgrade"/>
  </sharedSelectionEntries>
</catalogue>)";

// Keys of the fixture: a retired subfaction and unit key with aliases, and two unit members
// that cannot be read.
inline constexpr const char* kIdsJson = R"({
  "units": {"captain": "captain", "spearmen": {"id": "spearmen"}, "beast": "beast", "ghost": "ghost",
            "broken": {"name": "x"}, "numeric": {"id": 5}},
  "loadouts": {"captain/sword": "cap-sword", "captain/axe": "cap-axe", "spearmen/wall": "sp-wall",
               "spearmen/line": "sp-line", "other/wall": "sp-line"},
  "upgrades": {"banner": "up-banner", "horn": "up-horn", "crown": "up-crown"},
  "subfactions": {"north": "sf-north", "south": "sf-south", "east": "sf-east"},
  "aliases": {"old-north": "north", "units": {"spear-men": "spearmen"}, "x": 5}
})";

// The entry with a number for its key stands between two good ones, so a reader that gave up on it
// would also lose "wild". That faction has no catalogue in this fixture.
inline constexpr const char* kGameJson = R"({"factions": [{"key": "iron", "name": "Iron Court"}, {"key": 3, "name": "Bad"},
  {"key": "wild", "name": "Wild Kin"}]})";

// Replaces a file that already exists. A folder that cannot be made throws a filesystem_error.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text has left its buffer
    // before a caller reads the file. Binary mode keeps the line ends as written on every
    // platform.
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the key files under "<systemsRoot>/<dir>/meta"; either can be left out.
inline void writeMeta(const std::filesystem::path& systemsRoot, const std::string& dir = kSystemDir, bool ids = true,
                      bool game = true) {
    // A file left out is not removed: after a full install, a call with ids false rewrites
    // game.json and leaves the earlier ids.json in place.
    if (ids) writeFile(systemsRoot / dir / "meta" / "ids.json", kIdsJson);
    if (game) writeFile(systemsRoot / dir / "meta" / "game.json", kGameJson);
}

// Installs the whole system (game system, catalogue, key files and data version) as a game-data
// directory under "<systemsRoot>/<dir>".
inline void install(const std::filesystem::path& systemsRoot, const std::string& dir = kSystemDir,
                    const std::string& dataVersion = "sha256:abcdef0123") {
    writeFile(systemsRoot / dir / "drumvale.gst", kGameSystem);
    // Gives "Iron Court.cat". The conversion to a string is needed because two character pointers
    // cannot be added.
    writeFile(systemsRoot / dir / (std::string(kFaction) + ".cat"), kCatalogue);
    writeMeta(systemsRoot, dir);
    // An empty version writes no mark, which gives a system without a recorded version; a mark
    // from an earlier install into the same folder stays. The file's text ends with a line break
    // after the version.
    if (!dataVersion.empty()) writeFile(systemsRoot / dir / ".r2version", dataVersion + "\n");
}

}  // namespace tallyhorn::test::drumvale
