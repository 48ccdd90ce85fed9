/*
 * Keeps the pages opened into a split pane's tabs and decides which pane takes a route, a back
 * step or a toggle. PaneRouter asks the registered hosts from newest to oldest; the first that
 * accepts a route builds an entry from its claim, pushes it with open and returns its future. An
 * entry that leaves its stack is completed, at once or, after popOut, when the full-screen page
 * finishes, so a waiting caller gets an answer. attach has to run first, as it registers the host
 * and records what tryOpen checks.
 */
#include "ui/base/split_pane_controller.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/util/log.h"
#include "ui/base/navigation_service.h"
#include "ui/base/navigator.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// The list holds plain pointers and owns nothing, so a host has to unregister before it is
// destroyed; SplitPaneController does that in dispose, which its destructor calls.
std::vector<PaneRouteHost*>& hosts() {
    static std::vector<PaneRouteHost*> list;
    return list;
}

quint64 nextKey() {
    static std::atomic<quint64> key{0};
    return ++key;
}

std::string memberId(const QString& paneId, const char* field) { return (paneId + QLatin1Char('.') + QLatin1String(field)).toStdString(); }

}  // namespace

PaneEntry::PaneEntry(Builder b, std::function<QString()> t, std::function<std::vector<QWidget*>()> a, QString r, QVariant args)
    : builder(std::move(b)), title(std::move(t)), actions(std::move(a)), route(std::move(r)), arguments(std::move(args)), key(nextKey()) {}

// activeTab_ copies the member, because the defaultTab parameter has already been moved from; this
// relies on defaultTab_ being declared before activeTab_.
SplitPaneController::SplitPaneController(QString defaultTab, QString paneId, QHash<QString, PaneClaim> claims,
                                         double defaultRatio, bool hideable, QObject* parent)
    : QObject(parent), paneId_(std::move(paneId)), defaultTab_(std::move(defaultTab)), claims_(std::move(claims)),
      defaultRatio_(defaultRatio), hideable_(hideable), ratio_(defaultRatio), activeTab_(defaultTab_) {
    const PanePrefs::Stored stored = PanePrefs::read(paneId_);
    if (stored.visible && hideable_) visible_ = *stored.visible;
    if (stored.tab) activeTab_ = *stored.tab;
    if (stored.ratio && *stored.ratio > 0.1 && *stored.ratio < 0.9) ratio_ = *stored.ratio;
}

SplitPaneController::~SplitPaneController() { dispose(); }

Future<QVariant> SplitPaneController::open(const QString& tab, PaneEntryPtr entry, bool replace, bool show) {
    auto& stack = stacks_[tab];
    // The tab to return to is noted only for the first page of a stack, and before replace empties
    // it, so replacing pages keeps the earlier note. With tab A active, opening into an empty tab
    // B notes A for B.
    if (show && stack.empty() && activeTab_ != tab) returnTo_[tab] = activeTab_;
    if (replace) {
        for (auto& e : stack) e->complete();
        stack.clear();
    }
    stack.push_back(entry);
    // With 12 entries open, the next push makes 13, so the oldest is dropped and completed with a
    // null value. One push adds one entry, so a single removal is enough.
    if (static_cast<int>(stack.size()) > maxEntriesPerTab) {
        PaneEntryPtr oldest = stack.front();
        stack.erase(stack.begin());
        oldest->complete();
    }
    if (show) activeTab_ = tab;
    emit changed();
    return entry->result();
}

void SplitPaneController::prepare(const QString& tab, const PaneEntryPtr& entry) {
    if (disposed_ || !isShown_ || !entry || entry->reuseKey.isEmpty() || activeTab_ != tab) return;
    emit prepareWanted(tab, entry);
}

// An empty answer means the route is not taken here, which lets the router ask the next host. The
// claim's builder can also decline by returning null, before any stack is touched.
std::optional<Future<QVariant>> SplitPaneController::tryOpen(const QString& route, const QVariant& arguments, Navigator* navigator) {
    if (disposed_ || !isShown_) return std::nullopt;
    auto it = claims_.constFind(route);
    if (it == claims_.constEnd() || !tabIds_.contains(it->tab) || !isCurrentOn(navigator)) return std::nullopt;
    PaneEntryPtr entry = it->builder(arguments);
    if (!entry) return std::nullopt;
    return open(it->tab, entry, it->replace, true);
}

PaneEntryPtr SplitPaneController::topOf(const QString& tab) const {
    auto it = stacks_.find(tab);
    return it == stacks_.end() || it->second.empty() ? nullptr : it->second.back();
}

std::vector<PaneEntryPtr> SplitPaneController::stackOf(const QString& tab) const {
    auto it = stacks_.find(tab);
    return it == stacks_.end() ? std::vector<PaneEntryPtr>() : it->second;
}

void SplitPaneController::pop(const QString& tab) {
    auto it = stacks_.find(tab);
    if (it == stacks_.end() || it->second.empty()) return;
    PaneEntryPtr top = it->second.back();
    it->second.pop_back();
    top->complete();
    if (it->second.empty()) returnFrom(tab);
    emit changed();
}

void SplitPaneController::closeAll(const QString& tab) {
    auto it = stacks_.find(tab);
    if (it == stacks_.end() || it->second.empty()) return;
    auto entries = std::move(it->second);
    it->second.clear();
    for (auto& e : entries) e->complete();
    returnFrom(tab);
    emit changed();
}

// Goes back to the tab noted by open. The note is used up either way, but the active tab changes
// only if it is still the one being closed.
void SplitPaneController::returnFrom(const QString& tab) {
    auto it = returnTo_.find(tab);
    if (it == returnTo_.end()) return;
    const QString back = it->second;
    returnTo_.erase(it);
    if (activeTab_ == tab) activeTab_ = back;
}

// Moves the top page to a full-screen route without completing its entry, so whoever waits for the
// pane's page gets the full-screen page's result. An entry without a route stays in the pane.
void SplitPaneController::popOut(const QString& tab) {
    auto it = stacks_.find(tab);
    if (it == stacks_.end() || it->second.empty() || it->second.back()->route.isEmpty()) return;
    PaneEntryPtr entry = it->second.back();
    it->second.pop_back();
    emit changed();
    std::optional<Future<QVariant>> opened;
    try {
        opened = NavigationService::toNamed(entry->route, entry->arguments, {}, false, false);
    } catch (const std::exception& e) {
        Log::error(std::string("Open full screen failed: ") + e.what());
        entry->complete();
        return;
    }
    if (!opened) {
        entry->complete();
        return;
    }
    Future<QVariant> page = *opened;
    // The callback shares ownership of the entry, which its stack has already let go. A page that
    // ends in an error gives the waiting caller a null value, not the error.
    page.onFinished([entry, page] { entry->complete(page.hasError() ? QVariant() : page.result()); });
}

void SplitPaneController::setTab(const QString& tab) {
    if (tab == activeTab_) return;
    // With the notes gone, closing pages opened earlier no longer moves the active tab away from
    // this choice.
    returnTo_.clear();
    activeTab_ = tab;
    emit changed();
    PanePrefs::save(paneId_, std::nullopt, tab, std::nullopt).detach();
}

void SplitPaneController::setVisible(bool value) {
    if (!hideable_ || value == visible_) return;
    visible_ = value;
    emit changed();
    PanePrefs::save(paneId_, std::nullopt, std::nullopt, value).detach();
}

void SplitPaneController::setRatio(double value) {
    // A value of 0.05 becomes 0.15. Comparing after the clamp means that values further past a
    // limit neither emit nor store again.
    const double clamped = std::clamp(value, 0.15, 0.85);
    if (clamped == ratio_) return;
    ratio_ = clamped;
    emit changed();
    PanePrefs::save(paneId_, clamped, std::nullopt, std::nullopt).detach();
}

QWidget* SplitPaneController::routePage() const { return route_; }

bool SplitPaneController::isCurrentOn(const Navigator* navigator) const {
    return navigator && route_ && navigator->isTop(route_);
}

// The strict comparison keeps the earlier point on a tie. For 0.4 the distance to 1/3 is about
// 0.067 and to 1/2 is 0.1, so 1/3 stays.
double SplitPaneController::snap(double ratio) {
    static constexpr double points[] = {1.0 / 3.0, 0.5, 2.0 / 3.0};
    double best = points[0];
    for (double p : points)
        if (std::abs(ratio - p) < std::abs(ratio - best)) best = p;
    return best;
}

void SplitPaneController::dispose() {
    if (disposed_) return;
    // Set first, so that a second call, such as the destructor's after an explicit dispose,
    // returns at once and attach cannot register the host again.
    disposed_ = true;
    PaneRouter::unregisterHost(this);
    for (auto& [tab, stack] : stacks_)
        for (auto& e : stack) e->complete();
    stacks_.clear();
}

void SplitPaneController::attach(QWidget* routePage, bool shown, const QSet<QString>& tabIds, bool available) {
    route_ = routePage;
    isAvailable_ = available;
    // isShown_ still has the value from the previous layout, so this passes only on the change
    // from shown to hidden.
    if (isShown_ && !shown) {
        // Pages of a pane that went off screen are discarded after the frame, unless it came back.
        QTimer::singleShot(0, this, [this] {
            if (!isShown_ && !disposed_) closeEverything();
        });
    }
    isShown_ = shown;
    tabIds_ = tabIds;
    if (!registered_ && !disposed_) {
        registered_ = true;
        PaneRouter::registerHost(this);
    }
}

void SplitPaneController::closeEverything() {
    bool closed = false;
    for (auto& [tab, stack] : stacks_) {
        for (auto& e : stack) {
            e->complete();
            closed = true;
        }
        stack.clear();
    }
    returnTo_.clear();
    if (closed) emit changed();
}

void PaneRouter::registerHost(PaneRouteHost* host) {
    auto& list = hosts();
    list.erase(std::remove(list.begin(), list.end(), host), list.end());
    list.push_back(host);
}

void PaneRouter::unregisterHost(PaneRouteHost* host) {
    auto& list = hosts();
    list.erase(std::remove(list.begin(), list.end(), host), list.end());
}

int PaneRouter::hostCount() { return static_cast<int>(hosts().size()); }

std::optional<Future<QVariant>> PaneRouter::tryClaim(const QString& route, const QVariant& arguments, Navigator* navigator) {
    if (!navigator) return std::nullopt;
    // Walks a copy, so a host that registers or unregisters during the call does not invalidate
    // the iterators. The two methods below do the same.
    const auto list = hosts();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto opened = (*it)->tryOpen(route, arguments, navigator)) {
            Log::info("Opening in pane: " + route.toStdString());
            return opened;
        }
    }
    return std::nullopt;
}

bool PaneRouter::tryPopPane(Navigator* navigator) {
    if (!navigator) return false;
    const auto list = hosts();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        PaneRouteHost* host = *it;
        if (host->isDisposed() || !host->isShown() || !host->isCurrentOn(navigator)) continue;
        if (host->topOf(host->activeTab())) {
            host->pop(host->activeTab());
            return true;
        }
    }
    return false;
}

bool PaneRouter::tryTogglePane(Navigator* navigator) {
    if (!navigator) return false;
    const auto list = hosts();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        PaneRouteHost* host = *it;
        // Tests isAvailable rather than isShown, so that a hidden pane can be found and shown
        // again.
        if (host->isDisposed() || !host->hideable() || !host->isAvailable() || !host->isCurrentOn(navigator)) continue;
        host->toggleVisible();
        return true;
    }
    return false;
}

// The arguments are taken by value because callers detach the coroutine, and the copies in its
// frame have to last until the writes finish. Fields without a value keep what is stored.
Future<void> PanePrefs::save(QString paneId, std::optional<double> ratio, std::optional<QString> tab, std::optional<bool> visible) {
    PreferenceStore& store = PreferenceStore::to();
    if (visible) {
        auto written = store.setEntry(Prefs::panes, memberId(paneId, "visible"), Json(*visible));
        co_await written;
    }
    if (tab) {
        auto written = store.setEntry(Prefs::panes, memberId(paneId, "tab"), Json(tab->toStdString()));
        co_await written;
    }
    if (ratio) {
        auto written = store.setEntry(Prefs::panes, memberId(paneId, "ratio"), Json(*ratio));
        co_await written;
    }
}

// A value that is missing or has another JSON type leaves its field unset, so the constructor
// keeps its own default.
PanePrefs::Stored PanePrefs::read(const QString& paneId) {
    PreferenceStore& store = PreferenceStore::to();
    Stored s;
    if (auto v = store.entryOf(Prefs::panes, memberId(paneId, "visible")); v && v->is_boolean()) s.visible = v->get<bool>();
    if (auto v = store.entryOf(Prefs::panes, memberId(paneId, "tab")); v && v->is_string())
        s.tab = QString::fromStdString(v->get<std::string>());
    if (auto v = store.entryOf(Prefs::panes, memberId(paneId, "ratio")); v && v->is_number()) s.ratio = v->get<double>();
    return s;
}

}  // namespace tallyhorn
