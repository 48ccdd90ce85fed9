#pragma once

#include "ui/base/split_pane_controller.h"

#include <QtCore/QObject>

#include <functional>

class QTimer;

namespace tallyhorn {

// The rules reference's pages as split-pane entries: the seven reference routes become pane
// claims, and the "Datasheet" tab follows the roster row whose page it shows.
class ReferencePanes {
public:
    // How a search link of the Reference tab takes a query (and the faction whose hits come
    // first, empty for none) from a page inside the pane.
    using SearchLink = std::function<void(const QString& query, const QString& priorityFaction)>;

    // An entry for a reference route; "Nothing to show here." for arguments that fit no page.
    static PaneEntryPtr referencePaneEntry(const QString& route, const QVariant& arguments, SearchLink search = {});
    static QHash<QString, PaneClaim> referencePaneClaims(SearchLink search = {}, const QString& tab = QStringLiteral("page"));
    static QHash<QString, PaneClaim> datasheetPaneClaims() { return referencePaneClaims({}, QStringLiteral("datasheet")); }
    static PaneTab datasheetPaneTab(bool keepAlive = false);

    // The page key text of a route's arguments: map entries as key=value, sorted and joined by
    // "&"; other values in their text form ("null" when absent).
    static QString describe(const QVariant& arguments);
    // The key under which a side pane keeps a unit's datasheet page to show it again (the unit's
    // id and name and the other arguments); empty for other routes, which are built afresh.
    static QString unitPageReuseKey(const QString& route, const QVariant& arguments, bool withSearchLink);
    // The title a route's page gets, and whether the arguments fit a page at all.
    static std::optional<QString> titleFor(const QString& route, const QVariant& arguments);
    // Whether the reference tab's game is Warhammer 40,000 ("Core Rules") or not ("Rules").
    static void setRulesWordSource(std::function<QString()> source);
};

// Keeps the "datasheet" tab of a split pane in step with the roster row whose page it shows.
class DatasheetFollow : public QObject {
    Q_OBJECT
public:
    explicit DatasheetFollow(SplitPaneController* split, QStringList unitTabs = {}, QObject* parent = nullptr);

    // The id of the row whose page the datasheet tab shows, or none.
    RxValueCell<std::optional<QString>> shownId;

    void showPage(const QString& route, const QVariant& arguments, bool bringToFront, const QString& id);
    // Has the pane build the page that showPage would show, hidden, for a later click.
    void preparePage(const QString& route, const QVariant& arguments);
    void markShown(const QString& id);
    bool isOpen() const;
    bool inView() const;

signals:
    // Pages made ahead are wanted again from the top: the datasheet tab came into view (the pane
    // shown, the tab chosen), or a moment after a page was shown (it made room among them; not in
    // its own frame).
    void pagesWanted();

private:
    void clearWhenClosed();
    QPointer<SplitPaneController> split_;
    bool wasInView_ = false;
    QTimer* again_ = nullptr;
    QStringList unitTabs_;
};

}  // namespace tallyhorn

// A page in the pane carries its link as the property "referenceSearchLink".
Q_DECLARE_METATYPE(tallyhorn::ReferencePanes::SearchLink)
