#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/reference/reference_unit.h"

#include <QtCore/QMargins>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace tallyhorn {

class ReferenceExpandTile;

// The view elements of references built from installed catalogues: the catalogue unit page, the
// faction and subfaction pages and the companion game's pages draw their sections from these.

// describeReferenceTerm (game_term_description.h), and when nothing was shown the search of the enclosing reference page
// (nothing without one) for the term with the priority faction.
void describeOrSearch(QWidget* context, const QString& term, const QString& priorityFaction = {});

// A collapsible section card; an empty card shows the empty text when one is given.
class ReferenceSectionCard : public QFrame {
    Q_OBJECT
public:
    // With a storage key the page remembers whether it was left open (a card made again opens so).
    ReferenceSectionCard(const QString& title, const std::vector<QWidget*>& children, bool openAtStart,
                         const std::optional<QString>& emptyText = std::nullopt, QWidget* parent = nullptr, const QString& storageKey = {});
    // Makes the children into the card's body: each is made under the parent it is given, so it
    // is styled once, under the sheets it is shown with (a child made apart and moved in is styled
    // again at every level it moves under).
    using BodyMaker = std::function<std::vector<QWidget*>(QWidget* into)>;
    ReferenceSectionCard(QWidget* parent, const QString& title, const BodyMaker& body, bool openAtStart, const QString& storageKey = {},
                         const std::optional<QString>& emptyText = std::nullopt);
    // Null in the companion game's look.
    ReferenceExpandTile* tile() const { return tile_; }

private:
    void build(const QString& title, const BodyMaker& body, bool openAtStart, const std::optional<QString>& emptyText,
               const QString& storageKey);
    ReferenceExpandTile* tile_ = nullptr;
};

// One framed list row around a child.
QFrame* referenceRow(QWidget* child);
// The same row made under the parent, its child made into the row's frame.
QFrame* referenceRowIn(QWidget* parent, const std::function<QWidget*(QWidget* into)>& child);
// A small badge (points, CP, tags).
QLabel* referenceTag(const QString& text, QWidget* parent = nullptr);

// A chip; tappable only with a tap action.
class ReferenceChip : public QToolButton {
    Q_OBJECT
public:
    explicit ReferenceChip(const QString& label, std::function<void()> onTap = {}, QWidget* parent = nullptr);
};

// A block of markup prose on the secondary background.
QFrame* referenceProse(const QString& text, bool italic, QMargins margin = QMargins(8, 8, 8, 8), QWidget* parent = nullptr);

// The profile table of catalogue profile JSON; nothing for a value without profiles. A first
// profile named `knownName` shows no heading (the card around it names it).
QWidget* referenceProfiles(const ReferenceJson& profiles, const QString& knownName = {}, const QString& factionName = {},
                           QWidget* parent = nullptr);

// A tappable list row: the title with an optional badge, an optional subtitle, a leading widget
// and a chevron. A click, Enter or Space opens it.
class ReferenceListRow : public QPushButton {
    Q_OBJECT
public:
    ReferenceListRow(const QString& title, const QString& tag = {}, const QString& subtitle = {}, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
};

// A faction's units in one section per type name, in the type names' order; a unit of another
// category is left out. No units at all: one "Units" card reading "No units found".
QWidget* catalogueUnitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                              const std::optional<std::string>& systemId, QWidget* parent = nullptr);

// The tile of one unit option or upgrade: expandable onto its profiles when it has any, else a
// plain row.
class CatalogueOptionTile : public QFrame {
    Q_OBJECT
public:
    CatalogueOptionTile(const QString& name, const std::optional<QString>& tag, const QString& restriction, const ReferenceJson& profiles,
                        bool openAtStart, const std::optional<std::string>& entryId = std::nullopt, QWidget* parent = nullptr,
                        const QString& storageKey = {});
    // The tile of an upgrade: points as its tag, the restriction ("unitRestriction" on a
    // subfaction page) and the profiles of its row.
    static CatalogueOptionTile* upgrade(const Enhancement& upgrade, const ReferenceTerms& terms, bool openAtStart,
                                        bool onSubfactionPage = false, QWidget* parent = nullptr);

    // Null in the companion game's look.
    ReferenceExpandTile* tile() const { return tile_; }
    bool isExpandable() const { return expandable_; }

private:
    ReferenceExpandTile* tile_ = nullptr;
    bool expandable_ = false;
};

// The style sheet of the reference elements, set once on a page's content.
QString catalogueReferenceStyle();

}  // namespace tallyhorn
