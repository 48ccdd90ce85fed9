#pragma once

#include "ui/base/split_pane_controller.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tallyhorn {

class PaneDivider;

// The view around a screen's content that gives it a split pane: in wide layouts with the pane
// visible, the primary content left, a draggable divider, and the companion area right with its
// tab chips, the open page's header and the tab pages; otherwise the primary content alone.
class SplitPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int dividerWidth = 9;
    // Pages made ahead (SplitPaneController::prepare), at most: a list's units from its top (a
    // datasheet page is one to two megabytes).
    static constexpr std::size_t pagesMadeAhead = 12;

    SplitPane(SplitPaneController* controller, QWidget* primary, std::vector<PaneTab> tabs, bool enabled = true,
              int minPaneWidth = 320, QWidget* parent = nullptr);
    ~SplitPane() override;

    SplitPaneController* controller() const { return controller_; }
    QWidget* primaryHost() const { return primaryHost_; }
    QWidget* companion() const { return companion_; }
    PaneDivider* divider() const { return divider_; }
    // The drag ratio while the divider is dragged.
    std::optional<double> dragRatio() const { return dragRatio_; }
    // The split width W (the view's width less the divider).
    int splitWidth() const { return width() - dividerWidth; }
    // The widget shown for a tab now (null when the tab is not built).
    QWidget* tabContent(const QString& tabId) const;
    // Reads the open page's title again (what it shows changed, a rename), the page kept.
    void refreshTitle();

    // Divider interaction (the divider widget calls these; tests may too).
    void dragStart();
    void dragUpdate(double dx);
    void dragEnd();
    void dragCancel();
    void resetRatio();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void prepare(const QString& tabId, const PaneEntryPtr& entry);
    // A new page of the tab, made under the bodies' host, placed and added to the stack (hidden
    // unless it is the stack's only page).
    QWidget* makePage(const QString& tabId, const std::function<QWidget*()>& builder, std::optional<QRect> room = std::nullopt);
    // The header of an open page: its key (the buttons stay while it stays; empty: a page with
    // actions of its own, made anew) and its buttons and title for the entry at that depth.
    static QString headerKeyOf(const QString& tabId, int depth, const PaneEntry& top);
    void makeHeader(const QString& tabId, const PaneEntryPtr& top, int count);
    void layoutSides();
    void rebuildCompanion();
    const PaneTab* shownTab() const;

    QPointer<SplitPaneController> controller_;
    std::vector<PaneTab> tabs_;
    bool enabled_;
    int minPaneWidth_;
    QWidget* primaryHost_;
    PaneDivider* divider_;
    QWidget* companion_;
    QWidget* chips_;
    QWidget* header_;
    QWidget* bodyHost_;
    QStackedLayout* bodies_;
    struct Built {
        QString key;
        QPointer<QWidget> widget;
        QString reuseKey;
    };
    // A page leaving its tab: kept for its reuse key when it has one, else deleted; the tab's own
    // page is kept when `keepBase` (an entry covers it).
    void retire(const QString& tabId, Built& slot, bool keepBase = false);
    // A kept page of the tab for the key (taken out of the kept ones), or null.
    QWidget* takeKept(const QString& tabId, const QString& reuseKey);
    void dropKept();
    std::map<QString, Built> built_;
    // Pages built for reusable entries and no longer shown, newest last; hidden in the stack.
    struct Kept {
        QString tabId;
        QString reuseKey;
        QPointer<QWidget> widget;
    };
    std::vector<Kept> kept_;
    // Pages built ahead for entries not yet opened (see SplitPaneController::prepare), oldest
    // first; hidden in the stack and laid out where they will show.
    std::vector<Kept> ahead_;
    // Each tab's own page (shown while its stack is empty), kept hidden while an entry is shown.
    std::map<QString, QPointer<QWidget>> bases_;
    // The kept page that made room for a newer one, until the rebuild that let it go has tried it
    // for the page it builds (see PaneEntry::refill); deleted after.
    Kept spare_;
    void dropSpare();
    // A datasheet page is thousands of widgets: a few are kept, the tiles a player goes back and
    // forth between.
    static constexpr std::size_t keptPages_ = 6;
    std::set<QString> visited_;
    // The tab the chips were made for and what the header's buttons were made for (empty: make
    // them again).
    QString chipsFor_;
    std::vector<QPointer<QPushButton>> chipButtons_;  // in the order of the tabs
    QString headerFor_;
    std::optional<double> dragRatio_;
    bool shown_ = false;
    bool rebuilding_ = false;
};

// The 9-pixel strip between the sides: drag to resize, double-click for the usual split.
class PaneDivider : public QWidget {
    Q_OBJECT
public:
    explicit PaneDivider(SplitPane* pane);
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SplitPane* pane_;
    bool hovered_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
};

// The top-bar button that shows or hides a hideable pane (nothing in narrow layouts).
class SplitPaneToggleButton : public QToolButton {
    Q_OBJECT
public:
    explicit SplitPaneToggleButton(SplitPaneController* controller, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QPointer<SplitPaneController> controller_;
};

// The placeholder page of an empty tab: a centred message and an optional action.
class PanePrompt : public QWidget {
    Q_OBJECT
public:
    PanePrompt(const QString& message, const QString& actionLabel = {}, std::function<void()> onAction = {},
               const QString& icon = QStringLiteral("+"), QWidget* parent = nullptr);
};

}  // namespace tallyhorn
