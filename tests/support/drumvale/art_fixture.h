#pragma once

// The art side file ("meta/art.json") of the force fixture's system (force_fixture.h): pictures
// for its factions, units, loadouts and upgrades under one picture host, with a few malformed
// parts that must only cost their own pictures.

#include "support/drumvale/force_fixture.h"

#include <filesystem>
#include <string>

namespace tallyhorn::test::drumvale {

// The file with every picture under `base` ("https://host:port"), which the picture tests serve.
inline std::string artJson(const std::string& base) {
    const std::string b = base;
    return R"({
  "factions": {
    "iron": {"icon": ")" + b + R"(/factions/iron.png", "colours": {"accent": "#5fd4e0"}},
    "wild": {"icon": "http://plain.example/wild.png", "colours": {"accent": "#00000000"}},
    "dark": {"icon": ")" + b + R"(/factions/dark.webp", "colours": {"accent": "#000000"}}
  },
  "units": {
    "captain": {"portrait": {"small": ")" + b + R"(/units/captain-s.webp", "large": ")" + b + R"(/units/captain-l.webp"}},
    "spearmen": {"portrait": {"small": ")" + b + R"(/units/spearmen-s.jpg", "large": 7}},
    "beast": "not a record"
  },
  "loadouts": {
    "captain/axe": {"portrait": {"small": ")" + b + R"(/loadouts/captain-axe-s.webp"}},
    "spearmen/wall": {"portrait": {"small": ")" + b + R"(/loadouts/spear-wall-s.webp", "large": ")" + b + R"(/loadouts/spear-wall-l.webp"}}
  },
  "upgrades": {"banner": {"icon": ")" + b + R"(/upgrades/banner.png"}, "horn": {"icon": "/upgrades/horn.png"}},
  "abilities": {
    "wild": {"warriors-resolve": {"icon": ")" + b + R"(/abilities/wild-resolve.png"}},
    "iron": {"warriors-resolve": {"icon": ")" + b + R"(/abilities/iron-resolve.png"}, "shield-wall": {"icon": "https://"}}
  },
  "standardAbilities": {"Charge": {"icon": ")" + b + R"(/abilities/charge.png"}},
  "stats": {
    "martial": {"icon": ")" + b + R"(/stats/martial.png"},
    "aim": {"icon": 12},
    "resonance": {"icon": ")" + b + R"(/stats/resonance.png"},
    "armor": {"icon": ")" + b + R"(/stats/armor.png"}
  },
  "attacks": {"melee": {"icon": ")" + b + R"(/attacks/melee.png"}, "ranged": {"icon": ")" + b + R"(/attacks/ranged.png"}},
  "wargear": {"icon": ")" + b + R"(/wargear.png"},
  "logo": ")" + b + R"(/logo.png",
  "unknownSection": {"x": 1}
})";
}

// Writes the art file beside the key files of `dir`.
inline void writeArt(const std::filesystem::path& systemsRoot, const std::string& base, const std::string& dir = kSystemDir) {
    writeFile(systemsRoot / dir / "meta" / "art.json", artJson(base));
}

}  // namespace tallyhorn::test::drumvale
