#pragma once

// Qt headers come first: moc reads this header in C++17 mode, where <coroutine> does not parse
// unless a Qt header has set up the standard library first.

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "app/base/rx_value_cell.h"

#include "app/util/future.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tallyhorn {

class Navigator;

// One page opened into a tab of a split pane.
struct PaneEntry {
    using Builder = std::function<QWidget*()>;

    explicit PaneEntry(Builder builder, std::function<QString()> title = {},
                       std::function<std::vector<QWidget*>()> actions = {}, QString route = {},
                       QVariant arguments = {});

    Builder builder;                                  // builds the page body
    std::function<QString()> title;                   // the header's title, optional
    std::function<std::vector<QWidget*>()> actions;   // extra header controls, optional
    QString route;                                    // opens the same page full screen; empty: none
    QVariant arguments;                               // arguments of that full-screen route
    quint64 key;                                      // unique per entry: a new entry gets a fresh page
    // Entries of one reuse key show the same page: the pane keeps a few pages it built for such
    // entries and shows one again for a later entry of its key. Empty: never kept.
    QString reuseKey;
    // Shows this entry's page in a kept page of another key that the pane is letting go (the
    // oldest of the kept ones), instead of building one: a page's frame and styles cost as much
    // as its first cards. False: that page cannot show it, a new one is built. Optional.
    std::function<bool(QWidget* page)> refill;

    Future<QVariant> result() const { return result_.future(); }
    // Completes the result once; later calls do nothing.
    void complete(const QVariant& value = {}) { result_.setValue(value); }
    bool isCompleted() const { return result_.isDone(); }

private:
    Promise<QVariant> result_;
};
using PaneEntryPtr = std::shared_ptr<PaneEntry>;

// A tab of the companion area: its chip label and the base page shown while its stack is empty.
struct PaneTab {
    QString id;
    QString label;
    std::function<QWidget*()> builder;
    bool keepAlive = false;
};

// A route that opens in a pane's tab instead of on the navigator.
struct PaneClaim {
    QString tab;
    std::function<PaneEntryPtr(const QVariant& arguments)> builder;
    bool replace = false;
};

// What the process-wide pane router needs of a host.
class PaneRouteHost {
public:
    virtual ~PaneRouteHost() = default;
    virtual std::optional<Future<QVariant>> tryOpen(const QString& route, const QVariant& arguments, Navigator* navigator) = 0;
    virtual bool isDisposed() const = 0;
    virtual bool isShown() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool hideable() const = 0;
    virtual QString activeTab() const = 0;
    virtual PaneEntryPtr topOf(const QString& tab) const = 0;
    virtual void pop(const QString& tab) = 0;
    virtual void toggleVisible() = 0;
    virtual bool isCurrentOn(const Navigator* navigator) const = 0;
};

// The state of one split pane, owned by its screen: visibility, ratio, active tab, the stacks
// of opened pages per tab, and the routes it claims. Visibility, tab and ratio are stored under
// the pane id.
class SplitPaneController : public QObject, public PaneRouteHost {
    Q_OBJECT
public:
    static constexpr int maxEntriesPerTab = 12;

    SplitPaneController(QString defaultTab, QString paneId, QHash<QString, PaneClaim> claims = {},
                        double defaultRatio = 0.5, bool hideable = true, QObject* parent = nullptr);
    ~SplitPaneController() override;

    const QString& paneId() const { return paneId_; }
    const QString& defaultTab() const { return defaultTab_; }
    double defaultRatio() const { return defaultRatio_; }
    bool hideable() const override { return hideable_; }
    bool visible() const { return visible_; }
    double ratio() const { return ratio_; }
    QString activeTab() const override { return activeTab_; }
    bool isShown() const override { return isShown_; }
    bool isAvailable() const override { return isAvailable_; }
    bool isDisposed() const override { return disposed_; }
    const QSet<QString>& tabIds() const { return tabIds_; }
    QWidget* routePage() const;

    Future<QVariant> open(const QString& tab, PaneEntryPtr entry, bool replace, bool show = true);
    // Asks the pane to build the page of an entry with a reuse key ahead, hidden, while the tab is
    // shown: a later entry of that key shows it at once. Nothing is opened.
    void prepare(const QString& tab, const PaneEntryPtr& entry);
    std::optional<Future<QVariant>> tryOpen(const QString& route, const QVariant& arguments, Navigator* navigator) override;
    PaneEntryPtr topOf(const QString& tab) const override;
    std::vector<PaneEntryPtr> stackOf(const QString& tab) const;
    void pop(const QString& tab) override;
    void closeAll(const QString& tab);
    void popOut(const QString& tab);
    void setTab(const QString& tab);
    void setVisible(bool value);
    void toggleVisible() override { setVisible(!visible_); }
    void setRatio(double value);
    bool isCurrentOn(const Navigator* navigator) const override;

    // The nearest of 1/3, 1/2 and 2/3 (the smaller on a tie).
    static double snap(double ratio);

    void dispose();

    // Recorded by every layout of the view: the page that holds the pane, whether it is on
    // screen, the tabs it shows and whether it could be shown.
    void attach(QWidget* routePage, bool shown, const QSet<QString>& tabIds, bool available);

signals:
    void changed();
    void prepareWanted(const QString& tab, const tallyhorn::PaneEntryPtr& entry);

private:
    void returnFrom(const QString& tab);
    void closeEverything();

    QString paneId_;
    QString defaultTab_;
    QHash<QString, PaneClaim> claims_;
    double defaultRatio_;
    bool hideable_;
    bool visible_ = true;
    double ratio_;
    QString activeTab_;
    std::map<QString, std::vector<PaneEntryPtr>> stacks_;
    std::map<QString, QString> returnTo_;
    QPointer<QWidget> route_;
    bool isShown_ = false;
    bool isAvailable_ = false;
    QSet<QString> tabIds_;
    bool registered_ = false;
    bool disposed_ = false;
};

// The process-wide list of split-pane hosts that navigation, Esc, back and Ctrl+\ consult,
// newest first.
class PaneRouter {
public:
    static void registerHost(PaneRouteHost* host);
    static void unregisterHost(PaneRouteHost* host);
    static std::optional<Future<QVariant>> tryClaim(const QString& route, const QVariant& arguments, Navigator* navigator);
    static bool tryPopPane(Navigator* navigator);
    static bool tryTogglePane(Navigator* navigator);
    static int hostCount();
};

// The stored state of split panes: "pane/<pane id>.<field>" in the preference store.
class PanePrefs {
public:
    struct Stored {
        std::optional<double> ratio;
        std::optional<QString> tab;
        std::optional<bool> visible;
    };
    static Future<void> save(QString paneId, std::optional<double> ratio = {}, std::optional<QString> tab = {},
                             std::optional<bool> visible = {});
    static Stored read(const QString& paneId);
};

}  // namespace tallyhorn
