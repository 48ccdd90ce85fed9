#pragma once

#include "app/util/future.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"

#include <QtGui/QColor>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace tallyhorn {

// The one seam through which the companion game's look enters the reference screens. The
// default draws the program's own look; the companion-game screens install theirs, which
// applies while `druReferenceStyled` says the Reference tab shows the companion game.
class ReferenceLook {
public:
    virtual ~ReferenceLook() = default;

    virtual QColor pageColor() const;      // the reference page background
    virtual QColor spinnerColor() const;   // progress indicators
    virtual QColor hitIconColor() const;   // the kind icons of search hits
    virtual QColor emptyTextColor() const; // "No results found"
    virtual QColor clearColor() const;     // the "Clear" of the recent hits

    // Draws the search field (and the bar around it) in this look.
    virtual void styleSearchField(QLineEdit* field, QWidget* bar) const;
    // Work that must finish before a catalogue-derived game's faction list shows (the companion
    // game loads its art there); a failure fails the list's load. The own look has none.
    virtual Future<void> prepareFactionList(const std::string& systemId) const;
    // The home's faction list in this look, or null for the own cards. `open` takes a route and
    // an optional faction name.
    using OpenRoute = std::function<void(const QString& route, const QString& faction)>;
    virtual QWidget* factionList(const std::vector<std::string>& factions, bool coreRules, const QString& rulesTitle,
                                 OpenRoute open) const;

    // The elements of catalogue-derived pages in this look, or null for the own ones.
    virtual QWidget* sectionCard(const QString& title, const std::vector<QWidget*>& children, bool openAtStart,
                                 const std::optional<QString>& emptyText) const;
    virtual QWidget* optionTile(const QString& name, const std::optional<QString>& tag, const QString& restriction,
                                const ReferenceJson& profiles, bool openAtStart, const std::optional<std::string>& entryId) const;
    virtual QWidget* profiles(const ReferenceJson& profiles, const QString& knownName, const QString& factionName) const;
    virtual QWidget* prose(const QString& text, bool italic) const;
    // A faction's units by type; asked of the companion look whatever the tab shows (it tests the
    // given system itself).
    virtual QWidget* unitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                                 const std::optional<std::string>& systemId) const;

    // Whole page bodies in this look, or null for the screen's own. Each scrolls by itself.
    struct FactionPage {
        QString faction;
        ReferenceTerms terms;
        QString introduction;
        std::vector<std::string> subfactions;
        std::vector<Unit> units;
        std::vector<Enhancement> upgrades;  // the faction-wide ones
        QWidget* unitsView = nullptr;       // taken over by the page
        std::optional<QString> highlightedUpgrade;
        std::optional<std::string> systemId;
    };
    virtual QWidget* factionPage(FactionPage page) const;
    struct SubfactionPage {
        QString subfaction;
        std::optional<QString> faction;
        ReferenceTerms terms;
        QString introduction;
        std::vector<Enhancement> upgrades;
        std::optional<QString> highlightedUpgrade;
    };
    virtual QWidget* subfactionPage(SubfactionPage page) const;
    // The core rules' body (`systemId` is the source's); `openSection` opens a section a level down.
    virtual QWidget* rulesBody(const std::optional<std::string>& systemId, const std::optional<std::string>& sectionId,
                               const std::vector<RuleSection>& sections, const std::vector<RuleContainer>& containers,
                               const std::optional<QString>& highlightedTitle, std::function<void(const RuleSection&)> openSection) const;
    // The header of a catalogue unit's datasheet (details as the provider gives them), or null.
    struct UnitHeader {
        Unit unit;
        const ReferenceJson* details = nullptr;
        QString faction;
        ReferenceTerms terms;
        std::optional<std::string> portraitAddress;
        int decodeWidth = 0;
    };
    virtual QWidget* unitHeader(const UnitHeader& header) const;
    // The large portrait of a unit, fetched and decoded at `decodeWidth` so the header shows it at
    // once; none without one, on a failure or after 600 ms.
    virtual Future<std::optional<std::string>> prepareUnitPortrait(const std::optional<std::string>& systemId, const std::string& entryId,
                                                                   int decodeWidth) const;
    // Content in this look's page (the look's ground behind it); the own look gives it back.
    virtual QWidget* page(QWidget* content) const;
    // Paints a reference screen with the page colour of the look that applies now.
    static void paintPage(QWidget* screen);

    // The companion game's search field: a dark rounded field with a hairline border and no bar
    // behind it. Its look calls this from `styleSearchField`.
    static void companionSearchField(QLineEdit* field, QWidget* bar);

    // The look of this build: the companion game's when it applies and is installed.
    static const ReferenceLook& current();
    // Whether the Reference tab shows the companion game (false until the companion game says).
    static bool druReferenceStyled();
    static void setStyledHook(std::function<bool()> hook);
    static void installCompanionLook(std::shared_ptr<const ReferenceLook> look);
    // The installed companion look, whatever the tab shows; null before it is installed.
    static const ReferenceLook* companion();
};

}  // namespace tallyhorn
