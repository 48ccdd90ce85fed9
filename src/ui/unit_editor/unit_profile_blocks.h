#pragma once

#include <QtCore/QString>

#include <vector>

#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"

class QWidget;

namespace tallyhorn {

// The stat blocks and rules of one catalogue entry as the unit editor lays them out. The
// profiles come prepared (hidden ones dropped, display modifiers applied, ordered).
class UnitProfileBlocks {
public:
    // Warhammer 40,000: one block per profile; a heading on every block but the unit's own first one.
    static QWidget* wh40kProfiles(const std::vector<Profile>& profiles, bool firstIsOwn, QWidget* parent);
    // One profile of another game system, every characteristic as "name: value".
    static QWidget* genericProfile(const Profile& profile, bool withHeading, QWidget* parent);
    // With showAll every rule in full (name, then its text); otherwise a row of chips.
    static QWidget* rules(const std::vector<Rule>& rules, bool showAll, QWidget* parent);
    // The two characteristic lines of a profile: "Range: ..  Keywords: .." and the rest.
    static QString firstLine(const Profile& profile);
    static QString secondLineHtml(const Profile& profile);
};

}  // namespace tallyhorn
