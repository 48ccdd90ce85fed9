#pragma once

#include "app/util/future.h"

#include <QtGui/QColor>

#include <functional>
#include <memory>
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

    // The companion game's search field: a dark rounded field with a hairline border and no bar
    // behind it. Its look calls this from `styleSearchField`.
    static void companionSearchField(QLineEdit* field, QWidget* bar);

    // The look of this build: the companion game's when it applies and is installed.
    static const ReferenceLook& current();
    // Whether the Reference tab shows the companion game (false until the companion game says).
    static bool druReferenceStyled();
    static void setStyledHook(std::function<bool()> hook);
    static void installCompanionLook(std::shared_ptr<const ReferenceLook> look);
};

}  // namespace tallyhorn
