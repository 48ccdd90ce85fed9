#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/reference/reference_unit.h"
#include "ui/reference/reference_screen_frame.h"

#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

namespace tallyhorn {

class ReferenceDataProvider;

// The datasheet page of a unit of a game whose reference is built from its catalogues: a summary
// (category, points and keyword chips, tagline, stat line), the profiles by type, the option
// groups with their choices and the lore, in one or two columns.
class CatalogueUnitDetailScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    CatalogueUnitDetailScreen(Unit unit, const QString& initialQuery = {}, bool embedded = false, QWidget* parent = nullptr);

    // A page bound to one game's reference made from its installed catalogues, whatever the
    // Reference tab shows, with a line at its top that says which reference this is.
    struct Source {
        std::shared_ptr<ReferenceDataProvider> provider;
        std::string systemId;
        QString note;
    };
    CatalogueUnitDetailScreen(Unit unit, Source source, bool embedded = false, QWidget* parent = nullptr);

    // Loads (again); also what "Retry" does.
    void load();
    // Shows another unit in this page as a page made for it shows it: what the old unit's page
    // held (its content, open cards, title, portrait) goes. False, the page unchanged, when it
    // cannot: another kind of source, or a search of its own on screen.
    bool showUnit(Unit unit, std::optional<Source> source);
    const Unit& unit() const { return unit_; }
    // Shared with the reference that keeps them (a page holds no copy of its own).
    const std::shared_ptr<const ReferenceJson>& details() const { return details_; }
    const std::optional<std::string>& portraitAddress() const { return portraitAddress_; }
    int decodeWidth() const { return decodeWidth_; }
    QString sourceNote() const { return bound_ ? bound_->note : QString(); }

    // The loaded page's columns (benchmarks build them alone), made under `parent` when given (the
    // widget they are shown in).
    QWidget* buildContent(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    QString factionName() const;
    // A palette or text-size switch lets the made page go and makes it again after, in the new
    // look, where it was scrolled: restyling its thousands of widgets froze the window.
    void followRestyles();
    void dropForRestyle();
    void makeAgainAfterRestyle();
    // Shows the loaded page now, or once the page is placed and about to show.
    void showLoaded();

    Unit unit_;
    std::shared_ptr<const ReferenceJson> details_;
    ReferenceTerms terms_;
    // The companion game's portrait, prepared before the page shows (none without one).
    std::optional<std::string> portraitAddress_;
    int decodeWidth_ = 0;
    std::optional<Source> bound_;
    bool buildWhenPlaced_ = false;
    bool makeAfterRestyle_ = false;
    bool madeDeferred_ = false;  // the page shown makes its cards as the view reaches them
    int scrolledBeforeRestyle_ = 0;
};

// The datasheet page of a unit for the Reference tab's source, or for the reference of the game
// named (a list's unit opened beside another game's list): the catalogue page for games built
// from catalogues, else the edition datasheet. The route "/reference-unit" and the side pane make
// every unit page through it.
QWidget* referenceUnitScreenFor(const Unit& unit, const QString& initialQuery = {}, bool embedded = false, const std::string& gameSystemId = {});

// The arguments of "/reference-unit" for a unit of the reference made from the installed
// catalogues of a game system, shown with the note.
QVariant installedCataloguesUnitArgument(const Unit& unit, const std::string& systemId, const QString& note);

// Shows the unit of the arguments of "/reference-unit" in a unit page made before for another
// unit, when that route would make a page of its kind for them; false, the page unchanged, else.
bool refillReferenceUnitScreen(QWidget* page, const QVariant& arguments);

}  // namespace tallyhorn
