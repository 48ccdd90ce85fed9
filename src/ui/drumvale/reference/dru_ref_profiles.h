#pragma once

#include "core/gamedata/profile.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The plain profile layout of the Drumvale reference: stat cells, fact tags, texts and keyword
// chips, in the fixed profile order.
class DruPlainProfiles : public QWidget {
    Q_OBJECT
public:
    DruPlainProfiles(std::vector<Profile> profiles, std::optional<Profile> ownProfile, std::function<void(const QString&)> onTerm,
                     std::function<void(const QString&)> onKeyword, std::optional<std::string> gameSystemId = std::nullopt,
                     QWidget* parent = nullptr);

    // The columns of the stat cells in a width: floor(W / 74), 1 to 12.
    static int columnsFor(int width);
    // The characteristics that are long texts of the profile (shown as prose).
    static std::vector<const Characteristic*> longTexts(const Profile& p);
};

// The profile block of the Drumvale reference: the Drumvale unit profiles when the reference
// tab's game has stat icons (and the block is not forced plain), else the plain layout. Terms
// open their description; keywords too, or else search the reference.
class DruRefProfiles : public QWidget {
    Q_OBJECT
public:
    DruRefProfiles(std::vector<Profile> profiles, std::optional<QString> factionName = std::nullopt,
                   std::optional<QString> ownName = std::nullopt, std::optional<std::string> upgradeEntryId = std::nullopt,
                   bool forcedPlain = false, QWidget* parent = nullptr);

    // Whether the Drumvale unit profiles are shown (else the plain layout or nothing).
    bool showsUnitProfiles() const;
    // The game system of the reference tab (what the block asks for art and tips).
    static std::optional<std::string> tabSystem();
};

}  // namespace tallyhorn
