#include "core/textimport/import_recipe.h"

#include <string>

namespace tallyhorn {

std::string toString(ImportStage stage) {
    switch (stage) {
    case ImportStage::parse: return "ImportStage.parse";
    case ImportStage::header: return "ImportStage.header";
    case ImportStage::unit: return "ImportStage.unit";
    case ImportStage::attach: return "ImportStage.attach";
    case ImportStage::finalize: return "ImportStage.finalize";
    }
    return "ImportStage.parse";
}

std::string roleName(AttachRole role) {
    switch (role) {
    case AttachRole::leader: return "leader";
    case AttachRole::bodyguard: return "bodyguard";
    case AttachRole::support: return "support";
    }
    return "leader";
}

std::string toString(AttachRole role) { return "AttachRole." + roleName(role); }

std::string toString(const ImportWarning& warning) {
    if (!warning.unitName) return warning.message;
    return *warning.unitName + ": " + warning.message;
}

std::string toString(const ItemRecipe& item) { return std::to_string(item.count) + "x " + item.name; }

std::string toString(const ItemGroupRecipe& group) {
    std::string out;
    for (const auto& item : group.items) {
        if (!out.empty()) out += ", ";
        out += toString(item);
    }
    return out;
}

std::string toString(const UnitRecipe& unit) {
    std::string out = unit.name + " (" + std::to_string(unit.points) + " pts";
    if (unit.attachGroup) {
        out += ", group " + std::to_string(*unit.attachGroup) + " ";
        if (unit.attachRole) out += roleName(*unit.attachRole);
    }
    return out + ")";
}

std::string battleSizeForPoints(int points) { return points <= 1000 ? "Incursion" : "Strike Force"; }

}  // namespace tallyhorn
