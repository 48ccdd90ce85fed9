#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/base/rx_value_cell.h"
// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/gamedata/game_profiles.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tallyhorn {

class ArmyList;
struct Selection;

// The two tiles of a subfaction host in the list editor.
enum class SubfactionHostPart { faction, subfaction };

// Outside Warhammer 40,000 a faction's sub-choices are options of one top-level selection named
// by the game profile's force-options term. That host is not a unit: the list editor shows it as
// a faction tile and a subfaction tile, and the unit editor opens the part last tapped.
class SubfactionHostTiles : public QWidget {
    Q_OBJECT
public:
    SubfactionHostTiles(const ArmyList& list, const Selection& host, const GameProfile& profile,
                        std::function<void()> open, QWidget* parent = nullptr);

    // The part of the last tile tapped since the program started; none before any tap.
    static RxValueCell<std::optional<SubfactionHostPart>>& openedPart();

    static bool appliesTo(const Selection& topLevel, const GameProfile& profile);
    static std::optional<SubfactionHostPart> partFor(const Selection& selection, const GameProfile& profile);
    // The reference page that belongs to the host: route and arguments.
    static std::optional<std::pair<QString, QVariant>> referencePage(const ArmyList& list, const Selection& selection,
                                                                     const GameProfile& profile);
    // The list's faction: the catalogue name of its first force that has one, else the list's.
    static std::string listFaction(const ArmyList& list);
    // The subfaction tile's value.
    static QString chosenText(const Selection& host);

    // A tap on a tile.
    void tap(SubfactionHostPart part);

private:
    std::function<void()> open_;
};

// The host's faction page: the faction's name, the faction's introduction from the game's
// reference side file (once it has arrived, when there is one) and, when the host has profiles,
// its abilities.
class SubfactionHostFactionDetails : public QWidget {
    Q_OBJECT
public:
    // The introduction of a faction; an empty text for none.
    using IntroductionLoader = std::function<Future<std::string>(std::string factionName)>;

    // Without a loader the introduction comes from the list's catalogue-built reference, if any.
    SubfactionHostFactionDetails(const ArmyList& list, const Selection& host, QWidget* parent = nullptr,
                                 IntroductionLoader introduction = {});
    // The catalogue-built reference's introduction of the faction; empty for other references and on failure.
    static Future<std::string> referenceIntroduction(std::string gameSystemId, std::string factionName);

private:
    Future<void> showIntroduction(Future<std::string> loading);
};

// The host's abilities as rules blocks for the roster panel.
class SubfactionHostRulesSection : public QWidget {
    Q_OBJECT
public:
    explicit SubfactionHostRulesSection(const ArmyList& list, QWidget* parent = nullptr);
    static const Selection* hostOf(const ArmyList& list);
    static bool appliesTo(const ArmyList& list);
};

}  // namespace tallyhorn
