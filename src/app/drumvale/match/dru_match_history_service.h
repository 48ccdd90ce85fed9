#pragma once

#include "app/drumvale/account/dru_link_status.h"
#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/drumvale/match/dru_match.h"
#include "core/drumvale/match/dru_standing.h"

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace tallyhorn {

class Clock;
class DruAccountService;
class FileOps;

// The matches the linked player played in Drumvale, newest first, with the player's standing.
// Read page by page through the account link and merged into what is held, kept per link in
// "dru_match_history.json" so the history shows at once and offline; a new link adopts its own
// cache and refreshes, an ended link empties everything and deletes the file.
class DruMatchHistoryService {
public:
    static constexpr int pageSize = 50;
    static constexpr int maxPages = 500;

    struct Dependencies {
        DruAccountService* account = nullptr;  // else the registered one
        Clock* clock = nullptr;                // else the system clock
        QString directory;                     // else the application-data directory
        FileOps* fileOps = nullptr;            // else the standard file steps
        int pageLimit = maxPages;              // pages read in one run at most
    };

    DruMatchHistoryService();
    explicit DruMatchHistoryService(Dependencies deps);
    ~DruMatchHistoryService();
    DruMatchHistoryService(const DruMatchHistoryService&) = delete;
    DruMatchHistoryService& operator=(const DruMatchHistoryService&) = delete;

    static constexpr const char* fileName = "dru_match_history.json";

    RxValueCell<std::vector<DruMatch>> matches;        // newest first
    RxValueCell<std::optional<DateTime>> updatedAt;    // UTC; the last read to the end
    RxValueCell<std::optional<DruStanding>> standing;
    RxValueCell<bool> busy{false};                     // a refresh runs
    RxValueCell<std::string> message;                  // what went wrong in the last refresh

    const std::optional<std::string>& linkId() const { return linkId_; }
    // A refresh has read the whole history of this link; later ones ask only for newer matches.
    bool complete() const { return complete_; }

    // Follows the link status (and handles the current one once); `stop` ends that.
    void start();
    void stop();
    // Reads new matches and merges them; nothing without a link or while one runs.
    Future<void> refresh();
    // Reads one held match again and replaces it; the held match afterwards, or nothing.
    Future<std::optional<DruMatch>> refreshMatch(std::string id);
    // Drops the link and everything held, and deletes the cache file.
    Future<void> clear();
    // Finishes once the queued status handlings have run.
    Future<void> statusHandled() const;

    QString cachePath() const;
    // Later completion first (no readable time counts as 1970), equal times by id descending.
    static std::vector<DruMatch> sorted(std::vector<DruMatch> matches);

private:
    DruAccountService* account() const;
    Clock& clock() const;
    void onStatus(DruLinkStatus status);
    Future<void> handleStatus(Future<void> previous, DruLinkStatus status);
    void adopt(const std::string& linkId);
    void save();
    Future<void> readStanding(std::string linkId);
    std::optional<std::string> newest() const;

    Dependencies deps_;
    std::optional<std::string> linkId_;
    bool complete_ = false;
    std::unique_ptr<QObject> subscription_;
    Future<void> queue_ = Future<void>::ready();
    Lifetime lifetime_;  // last
};

}  // namespace tallyhorn
