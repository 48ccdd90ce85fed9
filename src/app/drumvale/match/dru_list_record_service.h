#pragma once

#include "app/drumvale/account/dru_link_status.h"
#include "app/drumvale/force/dru_force_list_store.h"
#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/drumvale/match/dru_match_stats.h"

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QTimer;

namespace tallyhorn {

class DruAccountService;
class DruMatchHistoryService;
class FileOps;

// Which Drumvale list played each held match, and each list's win-loss-tie record from that.
// Reruns the attribution shortly after the link, the history or the lists change, and remembers
// past attributions (pins) per link in "dru_list_matches.json", so a list edited after a match
// keeps it.
class DruListRecordService {
public:
    static constexpr std::chrono::milliseconds debounce{300};
    static constexpr const char* fileName = "dru_list_matches.json";

    using ListsSource = std::function<Future<std::vector<DruSyncList>>()>;
    using ChangesSource = std::function<QMetaObject::Connection(QObject* context, std::function<void()> listener)>;

    struct Dependencies {
        DruAccountService* account = nullptr;       // else the registered one
        DruMatchHistoryService* history = nullptr;  // else the registered one
        // The Drumvale lists and their change signal; unset: a list store of its own, made on
        // first use.
        ListsSource lists;
        ChangesSource changes;
        QString directory;              // else the application-data directory
        FileOps* fileOps = nullptr;     // else the standard file steps
        std::chrono::milliseconds wait = debounce;
    };

    DruListRecordService();
    explicit DruListRecordService(Dependencies deps);
    ~DruListRecordService();
    DruListRecordService(const DruListRecordService&) = delete;
    DruListRecordService& operator=(const DruListRecordService&) = delete;

    RxValueCell<std::map<std::string, std::string>> listOf;  // match id to list id
    RxValueCell<std::map<std::string, DruRecord>> records;   // lists with attributed matches
    // A list whose matches the history screen is asked to show, and its display name; the
    // screen takes both (and sets them back to nothing).
    RxValueCell<std::optional<std::string>> pendingListId;
    RxValueCell<std::optional<std::string>> pendingListName;

    // A requested list filter: the list's id and display name (the name may be missing).
    struct ListFilter {
        std::string listId;
        std::optional<std::string> listName;
    };
    // Takes the pending filter request, if any, and sets both pending values back to nothing.
    std::optional<ListFilter> takePendingFilter();

    const std::optional<std::string>& linkId() const { return linkId_; }
    const std::map<std::string, std::string>& pins() const { return pins_; }
    // Passes run so far (each burst of triggers makes one).
    int passes() const { return passes_; }

    // Follows the link, the history and the lists, and schedules a pass at once; `stop` ends it.
    void start();
    void stop();
    // Finishes once the queued passes have run (a pending debounce is not waited for).
    Future<void> settled() const { return queue_; }
    // Whether a debounce is pending.
    bool scheduled() const;

    QString cachePath() const;

private:
    DruAccountService* account() const;
    DruMatchHistoryService* history() const;
    void schedule();
    Future<void> update(Future<void> previous);
    Future<void> pass();
    void adopt(const std::string& linkId);
    void forget();
    void save();
    void clearShown();
    FileOps& fileOps() const;
    Future<std::vector<DruSyncList>> readLists();
    QMetaObject::Connection watchLists(QObject* context, std::function<void()> listener);

    Dependencies deps_;
    std::unique_ptr<AppDruForceListStore> store_;
    std::optional<std::string> linkId_;
    std::map<std::string, std::string> pins_;
    int passes_ = 0;
    std::unique_ptr<QObject> reactions_;
    std::unique_ptr<QTimer> timer_;
    Future<void> queue_ = Future<void>::ready();
    Lifetime lifetime_;  // last
};

}  // namespace tallyhorn
