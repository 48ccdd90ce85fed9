#pragma once

// The Drumvale look of a list in the roster panel: a collapsible category with its points, an
// expandable unit tile with portrait, picks and actions, keyword chips, the force-options rules
// block, and the tap handlers of keywords and terms on those views.

#include "core/reference/edition_reference_source.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace tallyhorn {

class ArmyList;
class DruChevron;
class DruChip;
class DruFramed;
class DruSectionLabel;
struct Selection;

// The framed portrait of a unit: its entry-id leaf and its picks' leaves (the art chooses a
// loadout portrait from those), 42 wide in a frame of 44; empty until the picture is known.
DruFramed* druUnitHeadShot(const std::string& gameSystemId, const Selection& unit);

// A category of the list: a section label with its points and a chevron, then its rows.
// Tapping the label opens or closes it; the open flag belongs to the view.
class DruRosterCategory : public QWidget {
    Q_OBJECT
public:
    DruRosterCategory(QString title, std::int64_t points, std::vector<QWidget*> children, bool initiallyOpen,
                      QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }
    QWidget* header() const { return header_; }
    DruSectionLabel* label() const { return label_; }
    // "<n> PTS"; null when the points are 0 or less.
    QLabel* pointsLabel() const { return points_; }
    // The chevron's turn in full turns: 0 open (pointing down), -0.25 closed.
    double chevronTurns() const { return turns_; }
    // The row group of the children; null without children.
    QWidget* body() const { return body_; }

signals:
    void toggled(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOpen(bool animate);

    bool open_;
    double turns_ = 0;
    QWidget* header_ = nullptr;
    DruSectionLabel* label_ = nullptr;
    QLabel* points_ = nullptr;
    DruChevron* chevron_ = nullptr;
    QWidget* gap_ = nullptr;
    QWidget* body_ = nullptr;
    QVariantAnimation* turn_ = nullptr;
};

// One compact icon button of a unit tile.
struct DruTileAction {
    QString icon;   // a name of the program's icon set
    QString label;  // the tooltip (and the text when the icon set lacks the icon)
    std::function<void()> onTap;
};

// A unit of the list: head shot, name over the picks line, points, action buttons and a
// chevron; opened, a hairline and the body below. The body is built on first opening.
class DruRosterUnitTile : public QWidget {
    Q_OBJECT
public:
    // Builds the open tile's body; `context` is the widget it goes into.
    using Body = std::function<QWidget*(QWidget* context)>;
    struct Inputs {
        std::string gameSystemId;
        QString pointsText;
        std::vector<DruTileAction> actions;
        Body body;
        bool initiallyOpen = false;
        std::function<void(bool open)> onToggle;  // after every toggle, with the new flag
    };

    DruRosterUnitTile(const Selection& selection, Inputs inputs, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    // What a tap on the header does: flips the flag and tells `onToggle`.
    void toggle();
    QWidget* header() const { return header_; }
    QToolButton* toggleButton() const { return toggle_; }
    // The body host; null until the tile was first opened.
    QWidget* body() const { return bodyHost_; }
    // The chevron's turn in full turns: 0 closed, 0.5 open.
    double chevronTurns() const { return turns_; }

private:
    void applyOpen(bool animate);

    Inputs inputs_;
    bool open_;
    double turns_ = 0;
    QWidget* header_ = nullptr;
    QToolButton* toggle_ = nullptr;
    DruChevron* chevron_ = nullptr;
    QWidget* opened_ = nullptr;
    QWidget* bodyHost_ = nullptr;
    QVariantAnimation* turn_ = nullptr;
};

// The keyword and term handlers of the Drumvale list views, for one game system.
class DruListTaps {
public:
    using Handler = std::function<void(const QString&)>;

    // `onKeyword`: what a keyword tap does when the reference has no description of it.
    explicit DruListTaps(std::string gameSystemId, Handler onKeyword = {});

    // Shows the keyword's description, else calls `onKeyword`; none (keywords cannot be
    // tapped) when the game system has no reference.
    Handler keyword(QWidget* context) const;
    // Shows the term's description when there is one.
    Handler term(QWidget* context) const;

private:
    EditionReferenceSource source() const;

    std::string gameSystemId_;
    Handler onKeyword_;
};

// A unit's keywords as Drumvale chips in order, wrapped; tappable only with a handler.
// Nothing is shown without keywords.
class DruKeywordChips : public QWidget {
    Q_OBJECT
public:
    DruKeywordChips(std::vector<QString> keywords, std::string gameSystemId, std::function<void(const QString&)> onTap = {},
                    QWidget* parent = nullptr);
    const std::vector<DruChip*>& chips() const { return chips_; }

private:
    std::vector<DruChip*> chips_;
};

// The force-options block of a list: the faction banner with the chosen options, then the
// host's own abilities and each chosen option's, each in an open section.
class DruForceRules : public QWidget {
    Q_OBJECT
public:
    // `host`: the list's force-options selection. Nothing of either is kept.
    DruForceRules(const ArmyList& list, const Selection& host, QWidget* parent = nullptr);

    // The banner's subtitle: the subfaction term, " · ", the chosen names or "None chosen".
    static QString subtitleFor(const ArmyList& list, const Selection& host);
};

}  // namespace tallyhorn
