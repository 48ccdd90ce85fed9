/*
 * Works out which list played each held match and publishes two maps, match to list and list to
 * record. A change of the link status, the held matches or the lists restarts one timer, whose
 * timeout queues a pass behind the previous one. A pass first settles which link's pins are
 * loaded, then reads the lists, attributes the matches with those pins as input, saves the pins if
 * they changed, and publishes. Pins belong to one link id and are deleted, with their file, when
 * that link goes.
 */
#include "app/drumvale/match/dru_list_record_service.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "app/lists/list_lifecycle.h"
#include "app/account/account_session.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/drumvale/match/dru_list_matches.h"
#include "core/util/log.h"

#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include <set>

namespace tallyhorn {
namespace {

constexpr const char* kListRecordTag = "[DruListRecords]";

}  // namespace

DruListRecordService::DruListRecordService() : DruListRecordService(Dependencies{}) {}

DruListRecordService::DruListRecordService(Dependencies deps) : deps_(std::move(deps)) {}

DruListRecordService::~DruListRecordService() { stop(); }

DruAccountService* DruListRecordService::account() const {
    return deps_.account ? deps_.account : ServiceRegistry::shared().find<DruAccountService>();
}

DruMatchHistoryService* DruListRecordService::history() const {
    return deps_.history ? deps_.history : ServiceRegistry::shared().find<DruMatchHistoryService>();
}

FileOps& DruListRecordService::fileOps() const { return deps_.fileOps ? *deps_.fileOps : FileOps::standard(); }

QString DruListRecordService::cachePath() const {
    const QString directory = deps_.directory.isEmpty() ? AppDataDirectory::shared().path() : deps_.directory;
    return directory + QStringLiteral("/") + QString::fromLatin1(fileName);
}

Future<std::vector<DruSyncList>> DruListRecordService::readLists() {
    if (deps_.lists) return deps_.lists();
    // The store is shared with watchLists: whichever of the two runs first creates it.
    if (!store_) store_ = std::make_unique<AppDruForceListStore>();
    return store_->lists();
}

QMetaObject::Connection DruListRecordService::watchLists(QObject* context, std::function<void()> listener) {
    if (deps_.changes) return deps_.changes(context, std::move(listener));
    // Without the lists' lifecycle (the controller) there are no lists to follow; a pass reports
    // that on its own.
    if (!store_ && !ServiceRegistry::shared().find<ListLifecycle>()) return {};
    if (!store_) store_ = std::make_unique<AppDruForceListStore>();
    return store_->changes(context, std::move(listener));
}

// A second call does nothing while reactions_ exists. That object is the context of the
// connections made below, so destroying it in stop cuts them together.
void DruListRecordService::start() {
    if (reactions_) return;
    reactions_ = std::make_unique<QObject>();
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, reactions_.get(), [this] {
        // Passes are chained so that one starts only after the previous one ended.
        Future<void> previous = queue_;
        queue_ = update(std::move(previous));
    });
    // The signals are connected to the services found at this moment. A service registered later
    // is not followed until a stop and a new start, although each pass looks it up again.
    if (DruAccountService* link = account())
        QObject::connect(&link->status, &RxValueCellBase::changed, reactions_.get(), [this] { schedule(); });
    if (DruMatchHistoryService* held = history())
        QObject::connect(&held->matches, &RxValueCellBase::changed, reactions_.get(), [this] { schedule(); });
    watchLists(reactions_.get(), [this] { schedule(); });
    schedule();
}

// Ends the triggers and drops a pending debounce; a pass already queued or running goes on. With
// the timer gone, schedule does nothing.
void DruListRecordService::stop() {
    timer_.reset();
    reactions_.reset();
}

std::optional<DruListRecordService::ListFilter> DruListRecordService::takePendingFilter() {
    // The id decides whether there is a request. Both values are copied before they are cleared,
    // and the name goes first, so it is already empty when the id changes.
    if (!pendingListId.value()) return std::nullopt;
    ListFilter filter{*pendingListId.value(), pendingListName.value()};
    pendingListName.set(std::nullopt);
    pendingListId.set(std::nullopt);
    return filter;
}

bool DruListRecordService::scheduled() const { return timer_ && timer_->isActive(); }

void DruListRecordService::schedule() {
    if (!timer_) return;
    // Starting a running timer restarts it. With the default wait of 300 ms, triggers at 0, 100
    // and 200 ms give one pass, at about 500 ms.
    timer_->start(static_cast<int>(deps_.wait.count()));
}

Future<void> DruListRecordService::update(Future<void> previous) {
    try {
        co_await lifetime_.guard(previous);
    } catch (...) {
        // This has to leave the coroutine when the service is gone, because the pass below works
        // on its members. Other failures of the earlier pass must not stop this one.
        rethrowIfOwnerGone();
        // The earlier pass logged its own failure.
    }
    auto running = pass();
    co_await lifetime_.guard(running);
}

void DruListRecordService::clearShown() {
    listOf.assign({});
    records.assign({});
}

Future<void> DruListRecordService::pass() {
    ++passes_;
    DruAccountService* link = account();
    const DruLinkStatus status = link ? link->status.value() : DruLinkStatus{DruUnlinked{}};
    if (std::holds_alternative<DruUnlinked>(status)) {
        // After a forget both conditions are false, so further passes without a link do not go to
        // the file again.
        if (linkId_ || !listOf.value().empty()) forget();
        co_return;
    }
    const auto* linked = std::get_if<DruLinked>(&status);
    if (!linked) co_return;  // waiting for approval
    const DruLinked started = *linked;
    // Has to come before the attribution, which takes the pins that adopt loads for this link.
    if (linkId_ != started.linkId) adopt(started.linkId);
    try {
        auto reading = readLists();
        const std::vector<DruSyncList> lists = co_await lifetime_.guard(reading);
        if (linkId_ != started.linkId) co_return;  // the link changed while the lists were read

        std::vector<DruMatch> matches;
        if (DruMatchHistoryService* held = history()) matches = held->matches.value();
        std::vector<DruListForce> forces;
        forces.reserve(lists.size());
        std::set<std::string> living;
        for (const DruSyncList& list : lists) {
            forces.push_back({list.id, list.payload, list.tie});
            living.insert(list.id);
        }
        const std::map<std::string, std::string> attribution =
            DruListMatches::attribute(started.accountId, forces, matches, pins_);

        // Pins of matches no longer held stay while their list lives.
        std::map<std::string, std::string> pins;
        for (const auto& [match, list] : pins_)
            if (living.count(list)) pins.emplace(match, list);
        // A new attribution wins over a kept pin. With pins m1 to A, m2 to B and m3 to A, living
        // lists A and C, and an attribution of m3 to C, the result is m1 to A and m3 to C; m2 goes
        // with its list.
        for (const auto& [match, list] : attribution) pins[match] = list;
        // Most triggers need not alter a pin, so comparing the maps spares a file write when
        // nothing changed.
        if (pins != pins_) {
            pins_ = std::move(pins);
            save();
        }

        std::map<std::string, std::vector<DruMatch>> groups;
        for (const DruMatch& match : matches)
            if (auto it = attribution.find(match.id()); it != attribution.end()) groups[it->second].push_back(match);
        // Groups exist just for lists with an attributed match, so a list without one has no entry
        // in records instead of an empty record.
        std::map<std::string, DruRecord> tallies;
        for (const auto& [list, played] : groups) tallies.emplace(list, DruMatchStats::of(played).overall);
        listOf.assign(attribution);
        records.assign(std::move(tallies));
        Log::debug(std::string(kListRecordTag) + " " + std::to_string(attribution.size()) + " of " + std::to_string(matches.size()) +
                   " matches on " + std::to_string(groups.size()) + " of " + std::to_string(lists.size()) + " lists");
    } catch (...) {
        rethrowIfOwnerGone();
        // A failure before the two assignments leaves the earlier results on show; the next
        // trigger makes a new attempt.
        Log::warning(std::string(kListRecordTag) + " could not work out the list records: " + errorTypeName(std::current_exception()));
    }
}

// The earlier link's pins and results are dropped before the file is opened, so a missing, foreign
// or unreadable file leaves this link with no pins.
void DruListRecordService::adopt(const std::string& linkId) {
    linkId_ = linkId;
    pins_.clear();
    clearShown();
    // Declared outside the try so that the handler can reach it. It is still empty there if
    // cachePath itself threw.
    QString path;
    try {
        path = cachePath();
        QFile file(path);
        if (!file.exists()) return;
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the saved pins could not be opened");
        const nlohmann::json saved = nlohmann::json::parse(file.readAll().toStdString());
        file.close();
        // A document that is not an object gives end() for both lookups; the order of the tests in
        // `ours` keeps those iterators from being dereferenced.
        const auto schema = saved.is_object() ? saved.find("schema") : saved.end();
        const auto owner = saved.is_object() ? saved.find("linkId") : saved.end();
        const bool ours = saved.is_object() && schema != saved.end() && schema->is_number_integer() && *schema == 1 &&
                          owner != saved.end() && owner->is_string() && owner->get<std::string>() == linkId;
        if (!ours) {
            // Another link's or another version's pins: only one link's are kept.
            fileOps().remove(path);
            return;
        }
        if (const auto pins = saved.find("pins"); pins != saved.end() && pins->is_object()) {
            // An entry whose value is not a string is skipped without giving up the others.
            for (auto it = pins->begin(); it != pins->end(); ++it)
                if (it.value().is_string()) pins_.emplace(it.key(), it.value().get<std::string>());
        }
    } catch (...) {
        const std::string why = errorTypeName(std::current_exception());
        Log::warning(std::string(kListRecordTag) + " could not read the saved pins: " + why);
        // The next pin rewrites the file: what could not be read is kept beside it first.
        if (!path.isEmpty() && QFile::exists(path)) StoreRecovery::shared().keepAsideFile(path, "the saved Drumvale list records", why);
    }
}

// Memory is cleared before the deletion is tried, so a file error cannot keep the old results on
// show. A file left behind is judged by its linkId at the next adopt.
void DruListRecordService::forget() {
    linkId_.reset();
    pins_.clear();
    clearShown();
    QString path;
    try {
        path = cachePath();
        if (fileOps().exists(path)) fileOps().remove(path);
    } catch (...) {
        Log::warning(std::string(kListRecordTag) + " could not delete the saved pins: " + errorTypeName(std::current_exception()));
    }
}

// The file names its owner, so nothing is written without a link. A failed write is logged and the
// pass carries on with the pins in memory.
void DruListRecordService::save() {
    if (!linkId_) return;
    try {
        // The ordered type writes keys in the order they are added: schema and link id, then the
        // pins.
        nlohmann::ordered_json saved = nlohmann::ordered_json::object();
        saved["schema"] = 1;
        saved["linkId"] = *linkId_;
        nlohmann::ordered_json pins = nlohmann::ordered_json::object();
        for (const auto& [match, list] : pins_) pins[match] = list;
        saved["pins"] = std::move(pins);
        writeStringAtomic(cachePath(), saved.dump(), fileOps());
    } catch (...) {
        Log::warning(std::string(kListRecordTag) + " could not save the pins: " + errorTypeName(std::current_exception()));
    }
}

}  // namespace tallyhorn
