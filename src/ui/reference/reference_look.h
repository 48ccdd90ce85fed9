#pragma once

#include <QtGui/QColor>

#include <functional>
#include <memory>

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

    // The look of this build: the companion game's when it applies and is installed.
    static const ReferenceLook& current();
    // Whether the Reference tab shows the companion game (false until the companion game says).
    static bool druReferenceStyled();
    static void setStyledHook(std::function<bool()> hook);
    static void installCompanionLook(std::shared_ptr<const ReferenceLook> look);
};

}  // namespace tallyhorn
