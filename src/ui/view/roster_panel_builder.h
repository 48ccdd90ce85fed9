#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/view/roster_grouping.h"
#include "core/view/roster_panel_model.h"
#include "ui/view/roster_panel.h"

class QLabel;
class QResizeEvent;
class QVBoxLayout;

namespace tallyhorn {

class BottomSheet;
class CollapsibleCard;

// Makes the widgets of one build of a roster panel from what the panel's model says to show:
// sections, category and unit tiles, profile tables, counters and the panel's sheets. Holds no
// state of its own: what outlives a build lives in the content it fills and in the panel.
class RosterPanelBuilder {
public:
    // One unit row of a build: what it shows, so that a change naming its units can redraw it
    // alone when nothing else about it moved.
    struct TileRecord {
        QPointer<QWidget> item;              // the row in the panel
        std::vector<std::string> memberIds;  // the unit, or a combined tile's members in order
        std::string placement;               // what decides where the row stands and its points
        CombinedSelection combined;          // the combined selection it shows; null for a unit
    };
    // What one build made, kept with its widgets; the combined selections live with it.
    struct Content : QWidget {
        using QWidget::QWidget;
        // The scroll area asks for this hint on every layout of the list and uses only its width
        // (the content's height follows its width): Qt's own hint measured every tile's wrapped
        // text once more at the width the hint names, a width no tile is shown at.
        QSize sizeHint() const override;
        std::vector<CombinedSelection> keepAlive;
        std::vector<TileRecord> tiles;
        // The closed tiles, top down, each with what makes its body (or gives the one made): their
        // bodies are made and laid out while the window is idle, so that opening a tile only
        // shows it. `nextBody` is where the pass under way stands.
        struct ClosedTile {
            QPointer<QWidget> tile;
            std::function<QWidget*()> body;
        };
        std::vector<ClosedTile> closedTiles;
        std::size_t nextBody = 0;
        // Every tile, top down, with the datasheet its click shows: the unit's details are worked
        // out once the bodies are made, one a turn, so that the click reads them ready.
        std::vector<RosterPanel::TileRef> datasheetTiles;
        std::size_t nextDatasheet = 0;
        // Then, while the datasheet tab is in view, each tile's page is built hidden in the pane,
        // one a turn: the click only shows it.
        std::size_t nextPage = 0;
        // Called when the tiles get a new width (the panel's, or a scroll bar come or gone).
        std::function<void()> widthChanged;
        void resizeEvent(QResizeEvent* event) override;
        // The list's own cards above the units; null when the build had none.
        QPointer<QWidget> notesCard, countersCard, frozenCard;
        // The category cards of the build with their points badges, so that a change of points
        // redraws the badges alone.
        struct CategoryRecord {
            QPointer<QWidget> card;
            QPointer<QLabel> badge;  // null when the category showed no points
            CategoryEntry category;
            std::size_t force = 0;  // the force's place in the list (two forces may share an id)
        };
        std::vector<CategoryRecord> categories;
    };

    // An empty content for a build, on the companion game's page for a Drumvale list.
    static Content* newContent(bool drumvale);
    // What the panel's scroll area shows of the content.
    static QWidget* scrolled(Content* content, bool drumvale);

    RosterPanelBuilder(RosterPanel& panel, Content* content);

    // Every section of the panel, top down, into the content.
    void build();

    // The list's own cards drawn again in place; false (nothing changed) when a card came or went.
    bool redrawListCards();
    // The rows of the named units drawn again in place, each from the list as it is now. False,
    // with nothing changed, when a row would stand elsewhere: a unit not shown, killed, gone,
    // renamed, moved between groups or categories.
    bool redrawUnits(const std::vector<std::string>& unitIds);
    // The categories' points badges set to the points now; false when a badge would come or go.
    bool redrawCategoryPoints();
    // Whether every force would show the categories the build shows, in the same order.
    bool showsSameCategories();

    // The "Kill which unit?" sheet over the panel's window: one button per offered member and
    // "Kill all".
    static BottomSheet* openKillMenu(RosterPanel& panel, const RosterPanelModel::KillDecision& decision);
    // The stratagem use sheet; its result is true on confirm, false on cancel.
    static BottomSheet* openStratagemUseSheet(RosterPanel& panel, const std::string& name, std::int64_t cost,
                                              std::int64_t available, bool isOpponent);

private:
    RosterViewState& state() const { return *in_.state; }
    RosterViewSide& side() const { return p_.side(); }
    bool hasListNotes() const;
    bool hasListCounters() const;
    bool hasFrozenNotice() const;
    // The tile's combined selection when the build made it (null for a unit of the list).
    CombinedSelection combinedOf(const Selection& s) const;
    // What a tile's buttons hold: a unit of the list by id, resolved when pressed; a combined
    // tile, which is no part of the list, as the build made it.
    RosterPanel::TileRef refTo(const Selection& s) const;
    // The members of a tile, from the grouping for a combined one.
    std::vector<const Selection*> membersOfTile(const Selection& s) const;
    CostNames costNames() const;
    QString pointsBadgeText(std::int64_t points) const;
    // Puts `fresh` where `old` stands and lets `old` go; false (and `fresh` dropped) when `old`
    // sits in no layout.
    bool replaceRow(QWidget* old, QWidget* fresh);

    CollapsibleCard* card(const QString& title, const std::string& storageKey, bool fallback, QWidget* parent);
    QWidget* clearOpponentButton();
    QWidget* listNotes();
    QWidget* counterRow(const std::string& name, std::int64_t value, const std::optional<std::string>& from,
                        std::function<void(int)> change, QWidget* parent);
    QWidget* listCounters();
    // "Primary Mission": each side's own mission for the two force dispositions; empty until
    // the missions have loaded, and when a disposition or the pair has none.
    QWidget* primaryMissionSection();
    QWidget* frozenNotice();
    // The force-options rules. The Drumvale block stands whenever the list has a host: its
    // banner names the chosen options even when none of them brings rules.
    QWidget* forceOptionsRules();
    QWidget* detachmentHeader(const std::string& name);
    template <class RuleT>
    QWidget* ruleCard(const RuleT& rule, const std::string& text, const char* keyPrefix, std::map<std::string, bool>& expansion,
                      QWidget* parent);
    QWidget* armyRulesSection(const std::vector<ArmyRule>& rules);
    QWidget* detachmentRulesSection(const std::vector<DetachmentRule>& rules, const std::string& label);
    QWidget* stratagemsSection(const std::vector<Stratagem>& all, const std::string& label, bool generic);
    QWidget* phaseFilter(const std::vector<Stratagem>& all, QWidget* parent);
    QWidget* stratagemCard(const Stratagem& s, bool offerUse, QWidget* parent);
    std::vector<CategoryEntry> displayCategories();
    void unitArea(QVBoxLayout* layout);
    std::vector<QWidget*> categoryTiles(const Force& force, QWidget* parent);
    // A Drumvale category: open unless the user closed it, remembered by its key across rebuilds.
    QWidget* druCategory(const CategoryEntry& category, const Force& force, std::int64_t points, QWidget* parent);
    QWidget* killedSection(const Force& force, QWidget* parent);
    QWidget* detachmentTile(const Selection& s, QWidget* parent);
    // The row of a tile of the list's units, recorded for later redraws.
    QWidget* selectionTile(const Selection& s, QWidget* parent);
    // The standard unit tile: header, bullet lines and, once expanded, the body.
    QWidget* unitTile(const Selection& s, QWidget* parent);
    // The body of a tile, made on its first opening (or ahead of it).
    QWidget* tileBody(const Selection& s, QWidget* parent);
    QWidget* druBody(const Selection& s, QWidget* parent);
    QWidget* profileTable(ProfileTableModel::Kind kind, const std::vector<Profile>& profiles, const Selection& tile,
                          const GroupedProfiles& grouped, std::int64_t modelCount, QWidget* parent);
    QWidget* nameRow(const std::string& label, const Profile& profile, const Selection& tile, const GroupedProfiles& grouped,
                     bool weaponTable, bool otherTable, QWidget* parent);
    QWidget* otherFooter(const Selection& tile, QWidget* parent);
    QWidget* unitCounters(const Selection& tile, QWidget* parent);
    bool isWh40k() const;
    // The list belongs to the companion game, drawn in its own look with its own unit tile.
    bool dru() const { return dru_; }
    QWidget* druUnitTile(const Selection& s, QWidget* parent);
    // A tile wrapped as a row of the keyboard-navigable list, marked while the pane shows it.
    QWidget* navItem(QWidget* tile, double radius, int outlineMargin, const Selection& s, QWidget* parent);
    // The tile's key: a new tile generation opens every tile collapsed.
    QString tileStorageKey(const Selection& s) const;
    QWidget* tileNotes(const Selection& s, QWidget* parent);

    RosterPanel& p_;
    const RosterPanel::Inputs& in_;
    Content* content_;
    ArmyList* list_ = nullptr;
    EditPipeline* pipeline_ = nullptr;
    RulesState* state_ = nullptr;
    std::vector<CategoryEntry> categories_;
    bool dru_ = false;
    bool hasReference_ = false;
};

}  // namespace tallyhorn
