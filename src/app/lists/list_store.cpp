#include "app/lists/list_store.h"

#include "core/edit/detail_edits.h"
#include "core/edit/list_edit.h"

#include "app/lists/folder_repository.h"
#include "app/lists/list_deletion_observer.h"
#include "app/lists/list_id.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/lists/list_sync.h"
#include "app/util/error_text.h"
#include "core/roster/army_list_parser.h"
#include "core/sync/list_payload.h"
#include "core/sync/list_sync_decisions.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QUuid>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

constexpr std::string_view rosterEnd = "</roster>";

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::optional<std::int64_t> modificationMillis(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime time = info.fileTime(QFileDevice::FileModificationTime);
    if (!time.isValid()) return std::nullopt;
    return time.toMSecsSinceEpoch();
}

// Reads the file up to the chunk that completes "</roster>"; `complete` says whether it did.
// Throws std::ios_base::failure for a file the system cannot read.
struct HeadRead {
    QByteArray bytes;
    bool complete = false;
};
HeadRead readRosterHead(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::ios_base::failure(file.errorString().toStdString());
    HeadRead out;
    std::string tail;
    constexpr qint64 chunkSize = 64 * 1024;
    while (true) {
        const QByteArray chunk = file.read(chunkSize);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) throw std::ios_base::failure(file.errorString().toStdString());
            break;
        }
        out.bytes += chunk;
        tail.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (tail.find(rosterEnd) != std::string::npos) {
            out.complete = true;
            break;
        }
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
    }
    return out;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}

// The installed-data key with its branch: "Rustwagon" is the legacy name of "main", and a key
// without a branch stands for "main".
std::string normalisedKey(std::string key) {
    for (std::size_t at = key.find("Rustwagon"); at != std::string::npos; at = key.find("Rustwagon", at + 4))
        key.replace(at, 9, "main");
    if (key.find('_') == std::string::npos) key += "_main";
    return key;
}

std::chrono::system_clock::time_point toTimePoint(UtcTime time) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(time.micros));
}

// What stopped a save, as the player would say it; the system's own text goes to the log.
QString failureInPlayersWords(const std::error_code& code) {
    if (code == std::errc::no_space_on_device || code.value() == EDQUOT) return QStringLiteral("the disk is full");
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted || code == std::errc::read_only_file_system)
        return QStringLiteral("Tallyhorn may not write to the folder of your lists");
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory || code == std::errc::file_exists ||
        code == std::errc::is_a_directory || code == std::errc::directory_not_empty)
        return QStringLiteral("the folder of your lists cannot be written to");
    return QStringLiteral("the file could not be written");
}

// Keeps another program's version of a list file beside it, named as the sync names the copies it
// keeps. Runs on the writer's thread.
ListFileWriter::KeepOther keepOtherVersionIn(QString directory, FileOps& fileOps) {
    return [directory = std::move(directory), &fileOps](const std::string& other) {
        std::string name = xmlUnescape(extractListNameFromXml(other));
        if (name.empty() || name == "Unknown List") name = "Unnamed List";
        ListFileWriter::KeptCopy kept{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), conflictCopyName(name)};
        const auto path = ListId::filePath(directory, kept.id);
        if (!path) throw std::runtime_error("no file name for the kept copy");
        writeStringAtomic(*path, renamedRoster(other, kept.id, kept.name), fileOps);
        return kept;
    };
}

bool isEleventhEdition(const std::string& gameSystemId) {
    const std::string base = gameSystemId.substr(0, gameSystemId.find('_'));
    return QString::fromStdString(base).toLower() == "wh40k-11e";
}

// Top-level daemon visibility toggles only belong to forces of other editions.
void removeOrphanDaemonToggles(ArmyList& list) {
    if (!isEleventhEdition(list.gameSystemId)) return;
    static const std::array<std::string_view, 8> toggles = {
        "Show Khorne Daemons",        "Show Nurgle Daemons",        "Show Slaanesh Daemons",        "Show Tzeentch Daemons",
        "Khorne Daemons are visible", "Nurgle Daemons are visible", "Slaanesh Daemons are visible", "Tzeentch Daemons are visible"};
    std::size_t removed = 0;
    for (const auto& force : list.forces()) {
        const bool hasOptions = std::any_of(force->selections.begin(), force->selections.end(),
                                            [](const auto& s) { return s->name == "Show/Hide Options"; });
        if (!hasOptions) continue;
        auto& selections = force->selections;
        const auto before = selections.size();
        selections.erase(std::remove_if(selections.begin(), selections.end(),
                                        [](const auto& s) {
                                            return std::find(toggles.begin(), toggles.end(), s->name) != toggles.end();
                                        }),
                         selections.end());
        removed += before - selections.size();
    }
    if (removed > 0)
        Log::info(fmt::format("Removed {} orphan top-level daemon visibility toggle(s) from {} (11e heal)", removed, list.name));
}

}  // namespace

ListStore::ListStore(Dependencies deps)
    : deps_(std::move(deps)),
      clock_(deps_.clock ? *deps_.clock : Clock::system()),
      dataDirectory_(deps_.dataDirectory ? *deps_.dataDirectory : AppDataDirectory::shared()),
      fileOps_(deps_.fileOps ? *deps_.fileOps : FileOps::standard()) {
    if (!deps_.gate || !deps_.errorMessage || !deps_.totalPoints) throw std::logic_error("ListStore needs a gate and its cells");
    const ListFileWriter::Mode writes =
        deps_.writes.value_or(&clock_ == &Clock::system() ? ListFileWriter::Mode::ownThread : ListFileWriter::Mode::callerThread);
    writesOffThread_ = writes == ListFileWriter::Mode::ownThread;
    writer_ = std::make_unique<ListFileWriter>(fileOps_, writes);
    quitWatch_ = std::make_unique<QObject>();
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, quitWatch_.get(), [this] { finishPendingSaves(); });
}

ListStore::~ListStore() {
    if (debounceTimer_) clock_.cancel(*debounceTimer_);
    if (unsavedRetry_) clock_.cancel(*unsavedRetry_);
    if (followUpScan_) followUpScan_->done.setError(std::make_exception_ptr(OwnerGone()));
    // Whatever the user changed reaches the disk before the store goes; what the saves would
    // note afterwards (sync, summaries) has nobody left to tell.
    writeOutHandedIn();
}

void ListStore::finishPendingSaves() {
    writeOutHandedIn();
    // The saves whose files are written note it now, while sync and the summaries are here.
    runDueResumptions();
}

namespace {

ArmyList readListFile(const QString& path, const std::string& id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (!isValidUtf8(bytes)) throw std::runtime_error("the file is not valid UTF-8");
    ArmyList list = ArmyListParser::parseArmyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    list.id = id;
    removeOrphanDaemonToggles(list);
    return list;
}

}  // namespace

void ListStore::writeOutHandedIn() {
    // The texts already handed to the writer's thread land first. Everything after is written
    // here, on this thread, once per file: a save still held with the file edits that wait for
    // it folded into its text, then the files that only have edits waiting.
    writer_->finish();
    auto held = std::exchange(heldAtGate_, {});
    auto edits = std::exchange(waitingFileEdits_, {});
    const auto editsOf = [&edits](const std::string& id) {
        std::vector<std::shared_ptr<WaitingFileEdit>> of;
        for (auto it = edits.begin(); it != edits.end();) {
            if ((*it)->id != id) {
                ++it;
                continue;
            }
            of.push_back(*it);
            it = edits.erase(it);
        }
        return of;
    };
    for (const auto& [id, save] : held) {
        // The save itself, let in by the gate later, must not write its text over the edits.
        *save.writtenAtEnd = true;
        writeAtEnd(id, save.list, editsOf(id));
    }
    while (!edits.empty()) {
        const std::string id = edits.front()->id;
        writeAtEnd(id, nullptr, editsOf(id));
    }
}

void ListStore::writeAtEnd(const std::string& id, const std::shared_ptr<ArmyList>& held,
                           const std::vector<std::shared_ptr<WaitingFileEdit>>& edits) {
    const auto path = filePathOf(id);
    if (!path) return;
    std::optional<std::string> text;
    try {
        if (held && !trimmed(held->name).empty()) text = ArmyListParser::generateXml(*held);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error saving army list: {}\n", e.what()));
    }
    if (!edits.empty()) {
        try {
            // The edits go on top of what the file holds once the earlier save is in it.
            ArmyList list = text ? ArmyListParser::parseArmyList(*text) : readListFile(*path, id);
            list.id = id;
            bool saved = false;
            for (const auto& waiting : edits) {
                waiting->changed = !waiting->edit->apply(list).empty();
                saved = saved || (waiting->changed && waiting->edit->passes().save);
            }
            if (saved && !trimmed(list.name).empty()) text = ArmyListParser::generateXml(list);
        } catch (const std::exception& e) {
            // An edit that cannot be applied writes nothing; the earlier save is still written.
            for (const auto& waiting : edits) waiting->changed = false;
            Log::error(fmt::format("Error writing the edit of army list {} before the end: {}", id, e.what()));
        }
    }
    if (!text) return;
    // Another program's change since the list was read is kept, as a save during the run keeps it;
    // the copy is a list of its own at the next start.
    const ListFileWriter::Outcome outcome =
        writer_->writeHere(*path, std::make_shared<const std::string>(std::move(*text)), keepOtherVersionIn(directory(), fileOps_));
    if (outcome.keptOther)
        Log::warning(fmt::format("List file of {} was changed by another program since it was read; that version is kept as {} \u2018{}\u2019",
                                 id, outcome.keptOther->id, outcome.keptOther->name));
    if (outcome.kind == ListFileWriter::Outcome::Kind::failed)
        Log::error(fmt::format("Could not save army list {} before the end: {}", id, outcome.error));
}

std::shared_ptr<ListStore::WaitingFileEdit> ListStore::holdFileEdit(std::string id, std::shared_ptr<ListEdit> edit) {
    auto waiting = std::make_shared<WaitingFileEdit>(WaitingFileEdit{std::move(id), std::move(edit)});
    waitingFileEdits_.push_back(waiting);
    return waiting;
}

bool ListStore::takeFileEdit(const std::shared_ptr<WaitingFileEdit>& waiting) {
    const auto it = std::find(waitingFileEdits_.begin(), waitingFileEdits_.end(), waiting);
    if (it == waitingFileEdits_.end()) return false;
    waitingFileEdits_.erase(it);
    return true;
}

QString ListStore::directory() const { return dataDirectory_.filePath("army_lists"); }

std::optional<QString> ListStore::filePathOf(const std::string& id) const { return ListId::filePath(directory(), id); }

void ListStore::keepCorruptListsAside(const std::set<std::string>& ids) {
    for (const std::string& id : ids) {
        const auto path = ListId::filePath(directory(), id);
        if (!path || !QFileInfo::exists(*path)) continue;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            Log::error(fmt::format("Could not keep aside the unreadable list file {}: it cannot be opened", path->toStdString()));
            continue;
        }
        const QByteArray content = file.readAll();
        file.close();
        // An emptied file is kept aside too (an empty copy): signed out it is the only sign the
        // list was there. A copy of the same bytes made before is reused without a second notice.
        const bool blank = content.trimmed().isEmpty();
        StoreRecovery::shared().keepAside(*path, content, "a saved list",
                                          blank ? "the list file is empty" : "the list file could not be read",
                                          StoreRecovery::Loss::whole);
    }
}

std::optional<UtcTime> ListStore::syncTimeOf(const std::string& id) const {
    ListSync* s = sync();
    return s ? s->lastModifiedTime(id) : std::nullopt;
}

std::optional<UtcTime> ListStore::fileTimestamp(const std::string& id) const {
    try {
        const auto path = filePathOf(id);
        if (!path) return std::nullopt;
        const auto ms = modificationMillis(*path);
        if (!ms) return std::nullopt;
        return UtcTime::fromMillis(*ms);
    } catch (const std::exception& e) {
        Log::debug(fmt::format("Could not get file modification time for {}: {}", id, e.what()));
        return std::nullopt;
    }
}

void ListStore::recordFailure(const std::string& logText, const std::string& userText) {
    Log::error(logText);
    deps_.errorMessage->set(QString::fromStdString(userText));
}

// ---- Scan -------------------------------------------------------------------------------------

void ListStore::removeOrphanDaemonToggles(ArmyList& list) { tallyhorn::removeOrphanDaemonToggles(list); }

Future<void> ListStore::loadArmyLists(bool isReload) {
    if (isLoadingLists_) {
        // The running scan may have read the files before this caller changed them.
        if (!followUpScan_) followUpScan_.emplace(FollowUpScan{Promise<void>(), isReload});
        else followUpScan_->isReload = followUpScan_->isReload && isReload;
        return followUpScan_->done.future();
    }
    isLoadingLists_ = true;
    return runScans(isReload);
}

Future<void> ListStore::runScans(bool isReload) {
    struct Idle {
        ListStore* store;
        ~Idle() { store->isLoadingLists_ = false; }
    } idle{this};
    Future<void> first = loadArmyListsInner(isReload);
    co_await lifetime_.guard(first);
    while (followUpScan_) {
        FollowUpScan next = std::move(*followUpScan_);
        followUpScan_.reset();
        Future<void> scan = loadArmyListsInner(next.isReload);
        co_await lifetime_.guard(scan);
        next.done.setValue();
    }
}

Future<void> ListStore::loadArmyListsInner(bool isReload) {
    struct EndStep {
        ListStore* store;
        ~EndStep() {
            store->lastMetadataRefresh_ = store->clock_.now();
            store->listsLoaded_.set(true);
        }
    } endStep{this};
    try {
        const QString dir = directory();
        if (!QFileInfo(dir).isDir()) {
            Log::warning(fmt::format("Army lists directory does not exist: {}", dir.toStdString()));
            lastScan_ = {};
            co_return;
        }
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        std::vector<ArmyListMetadata> summaries;
        std::set<std::string> failed;
        ScanCounts counts;
        const std::set<std::string> deleted = sync() ? sync()->deletedLists() : std::set<std::string>{};
        const auto previous = metadata_.value();
        auto previousEntry = [&previous](const std::string& id) -> const ArmyListMetadata* {
            for (const auto& m : previous)
                if (m.id == id) return &m;
            return nullptr;
        };

        for (const QFileInfo& entry : entries) {
            if (!entry.fileName().endsWith(".xml")) continue;
            const QString path = entry.absoluteFilePath();
            const std::string id = entry.completeBaseName().toStdString();
            ++counts.processed;
            if (!ListId::isValid(id)) {
                // Its name could never be opened, saved or deleted safely by id.
                Log::warning(fmt::format("Skipping list file with an unusable name: {}", path.toStdString()));
                continue;
            }
            if (deleted.count(id)) {
                ++counts.deletedSkipped;
                if (QFile::remove(path))
                    ++counts.deletedRemoved;
                else
                    Log::warning(fmt::format("Failed to remove deleted list file: {} - could not delete", id));
                continue;
            }
            const auto firstTime = modificationMillis(path);
            const auto known = listFileTimes_.find(id);
            if (firstTime && known != listFileTimes_.end() && known->second == *firstTime) {
                if (const ArmyListMetadata* old = previousEntry(id)) {
                    ArmyListMetadata copy = *old;
                    copy.lastModified = toTimePoint(syncTimeOf(id).value_or(UtcTime::fromMillis(*firstTime)));
                    summaries.push_back(std::move(copy));
                    ++counts.valid;
                    continue;
                }
            }
            HeadRead head;
            try {
                ++counts.filesRead;
                ++filesReadTotal_;
                head = readRosterHead(path);
            } catch (const std::ios_base::failure& e) {
                Log::warning(fmt::format("Skipping unreadable list file this load: {} - {}", path.toStdString(), e.what()));
                if (const ArmyListMetadata* old = previousEntry(id)) {
                    summaries.push_back(*old);
                    ++counts.valid;
                }
                continue;
            }
            if (!head.complete) {
                failed.insert(id);
                ++counts.parseErrors;
                ++counts.invalidRoster;
                continue;
            }
            try {
                if (!isValidUtf8(head.bytes)) throw std::runtime_error("the file is not valid UTF-8");
                ArmyListMetadata meta =
                    ArmyListParser::parseMetadataOnly(std::string_view(head.bytes.constData(), static_cast<std::size_t>(head.bytes.size())));
                if (trimmed(meta.name).empty()) {
                    failed.insert(id);
                    ++counts.emptyName;
                    ++counts.parseErrors;
                    continue;
                }
                if (trimmed(meta.id).empty()) {
                    failed.insert(id);
                    ++counts.emptyId;
                    ++counts.parseErrors;
                    continue;
                }
                const bool idMatches = meta.id == id;
                if (!idMatches) {
                    // Keyed by its file name so that opening, saving and deleting all act on this file.
                    Log::warning(fmt::format("List file {} holds the id {}; using the file name", path.toStdString(), meta.id));
                    meta.id = id;
                }
                const std::string key = normalisedKey(meta.gameSystemName);
                std::optional<std::int64_t> recordedTime = firstTime;
                if (key != meta.gameSystemName) {
                    try {
                        // An open copy of the list takes the key in its document (whose save writes
                        // it); a fresh copy written beside it would be undone by its next save.
                        if (deps_.writeById) {
                            Future<bool> rewrite = deps_.writeById(id, std::make_shared<SetInstalledSystemEdit>(key));
                            co_await lifetime_.guard(rewrite);
                        } else {
                            auto full = co_await lifetime_.guard(loadFullArmyList(id));
                            SetInstalledSystemEdit(key).apply(*full);
                            Future<void> rewrite = saveArmyList(full, isReload, true);
                            co_await lifetime_.guard(rewrite);
                        }
                        recordedTime = modificationMillis(path);
                    } catch (const std::exception& e) {
                        Log::error(fmt::format("Failed to update army list file: {}", e.what()));
                    }
                    meta.gameSystemName = key;
                }
                // Read as the game system it is built on; the file takes that key at its next save.
                if (deps_.systemKeyOfList) meta.gameSystemName = deps_.systemKeyOfList(meta.gameSystemName, meta.gameSystemId, {}, meta.catalogue);
                const auto utcTime = modificationMillis(path);
                if (const auto syncTime = syncTimeOf(id))
                    meta.lastModified = toTimePoint(*syncTime);
                else if (utcTime)
                    meta.lastModified = toTimePoint(UtcTime::fromMillis(*utcTime));
                summaries.push_back(std::move(meta));
                if (recordedTime && idMatches) listFileTimes_[id] = *recordedTime;
                ++counts.valid;
            } catch (const std::exception& e) {
                Log::error(fmt::format("Failed to parse metadata for file: {}. Error: {}", path.toStdString(), e.what()));
                failed.insert(id);
                ++counts.parseErrors;
            }
        }
        Log::info(fmt::format("Army lists loaded: processed={}, valid={}, parseErrors={}, deletedSkipped={}, deletedRemoved={}, "
                              "emptyName={}, emptyId={}, invalidRoster={}",
                              counts.processed, counts.valid, counts.parseErrors, counts.deletedSkipped, counts.deletedRemoved,
                              counts.emptyName, counts.emptyId, counts.invalidRoster));
        lastScan_ = counts;
        metadata_.assign(std::move(summaries));
        corrupt_.set(failed);
        if (!failed.empty()) {
            std::string ids;
            for (const auto& f : failed) ids += (ids.empty() ? "" : ", ") + f;
            Log::warning(fmt::format("Found {} corrupt list file(s); attempting recovery: {}", failed.size(), ids));
            keepCorruptListsAside(failed);
            if (ListSync* s = sync()) s->recoverCorruptLists(std::vector<std::string>(failed.begin(), failed.end()));
        }
        if (deps_.afterScan) deps_.afterScan();
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error loading army list metadata: {}", e.what()));
        deps_.errorMessage->set(QString::fromStdString(fmt::format("Failed to load army lists: {}", e.what())));
    }
}

// ---- Refresh ----------------------------------------------------------------------------------

Future<void> ListStore::refreshArmyListMetadata() {
    const UtcTime now = clock_.now();
    if (lastMetadataRefresh_ && now.millis() - lastMetadataRefresh_->millis() < 500) co_return;
    Log::debug("Refreshing army list metadata");
    try {
        std::vector<ArmyListMetadata> summaries;
        std::set<std::string> failed;
        std::set<std::string> seen;
        int onDisk = 0;
        const auto previous = metadata_.value();
        auto previousEntry = [&previous](const std::string& id) -> const ArmyListMetadata* {
            for (const auto& m : previous)
                if (m.id == id) return &m;
            return nullptr;
        };
        const QString dir = directory();
        ScanCounts counts;
        if (QFileInfo(dir).isDir()) {
            for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
                if (!entry.fileName().endsWith(".xml")) continue;
                const std::string id = entry.completeBaseName().toStdString();
                if (!ListId::isValid(id)) continue;
                const QString path = entry.absoluteFilePath();
                seen.insert(id);
                ++onDisk;
                try {
                    const auto time = modificationMillis(path);
                    const auto known = listFileTimes_.find(id);
                    if (time && known != listFileTimes_.end() && known->second == *time) {
                        if (const ArmyListMetadata* old = previousEntry(id)) {
                            summaries.push_back(*old);
                            continue;
                        }
                        if (corrupt_.value().count(id)) {
                            failed.insert(id);
                            continue;
                        }
                    }
                    QFile file(path);
                    if (!file.open(QIODevice::ReadOnly)) throw std::ios_base::failure(file.errorString().toStdString());
                    const QByteArray bytes = file.readAll();
                    ++counts.filesRead;
                    ++filesReadTotal_;
                    if (!isValidUtf8(bytes)) throw std::runtime_error("the file is not valid UTF-8");
                    ArmyList list = ArmyListParser::parseArmyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
                    list.id = id;
                    if (time) listFileTimes_[id] = *time;
                    ArmyListMetadata meta = ArmyListMetadata::fromArmyList(list);
                    if (!trimmed(meta.name).empty() && !trimmed(meta.id).empty()) {
                        const ArmyListMetadata* old = previousEntry(id);
                        if (old && old->lastModified)
                            meta.lastModified = old->lastModified;
                        else if (const auto syncTime = syncTimeOf(id))
                            meta.lastModified = toTimePoint(*syncTime);
                        else if (const auto stamp = fileTimestamp(id))
                            meta.lastModified = toTimePoint(*stamp);
                        summaries.push_back(std::move(meta));
                    } else {
                        failed.insert(id);
                    }
                } catch (const std::ios_base::failure& e) {
                    Log::warning(fmt::format("Skipping unreadable list file this refresh: {} - {}", path.toStdString(), e.what()));
                    if (const ArmyListMetadata* old = previousEntry(id)) summaries.push_back(*old);
                } catch (const std::exception& e) {
                    Log::error(fmt::format("Error parsing list metadata for file {}: {}", path.toStdString(), e.what()));
                    failed.insert(id);
                }
            }
        }
        for (auto it = listFileTimes_.begin(); it != listFileTimes_.end();)
            it = seen.count(it->first) ? std::next(it) : listFileTimes_.erase(it);
        const int count = static_cast<int>(summaries.size());
        metadata_.assign(std::move(summaries));
        debouncedMetadataRefresh();
        lastMetadataRefresh_ = clock_.now();
        counts.processed = onDisk;
        counts.valid = count;
        lastScan_ = counts;
        const std::string errors = onDisk - count >= 1 ? fmt::format(", parse errors: {}", onDisk - count) : "";
        Log::info(fmt::format("Refreshed {} army lists (on disk: {}{})", count, onDisk, errors));
        corrupt_.set(failed);
        if (!failed.empty()) {
            std::string ids;
            for (const auto& f : failed) ids += (ids.empty() ? "" : ", ") + f;
            Log::warning(fmt::format("Found {} corrupt list file(s); attempting recovery: {}", failed.size(), ids));
            keepCorruptListsAside(failed);
            if (ListSync* s = sync()) s->recoverCorruptLists(std::vector<std::string>(failed.begin(), failed.end()));
        }
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error refreshing army list metadata: {}", e.what()));
        deps_.errorMessage->set("Failed to refresh army lists");
        if (deps_.snackbars)
            deps_.snackbars->error("Error", "Failed to refresh army lists", std::chrono::seconds(3),
                                   SnackbarRequest::Position::bottom);
    }
}

// ---- Save -------------------------------------------------------------------------------------

Future<void> ListStore::saveArmyList(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context) {
    return save(std::move(list), isReload, skipFolderSync, context, false);
}

Future<void> ListStore::saveEditedList(std::shared_ptr<ArmyList> list) {
    return save(std::move(list), false, true, {}, writesOffThread_);
}

Future<void> ListStore::saveReadList(std::shared_ptr<ArmyList> list) { return save(std::move(list), true, true, {}, false, true); }

Future<void> ListStore::save(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context, bool afterFrame,
                             bool leaveIdentical) {
    if (!list) co_return;
    // Counted from the call: whoever waits for this list's saves also waits for one held at the gate.
    const std::string id = list->id;
    ++pendingSaveCounts_[id];
    struct CountDown {
        ListStore* store;
        std::string id;
        ~CountDown() {
            auto it = store->pendingSaveCounts_.find(id);
            if (it != store->pendingSaveCounts_.end() && --it->second <= 0) {
                store->pendingSaveCounts_.erase(it);
                store->saveSerials_.erase(id);
                store->textsOnTheirWay_.erase(id);
                auto waiting = store->settledWaiters_.extract(id);
                if (!waiting.empty())
                    for (auto& promise : waiting.mapped()) promise.setValue();
            }
        }
    } countDown{this, id};
    // Held until its turn at the gate comes. The saves of a list held together share one mark,
    // set when the end of the program writes the newest of them.
    HeldSave& held = heldAtGate_[id];
    held.list = list;
    if (!held.writtenAtEnd) held.writtenAtEnd = std::make_shared<bool>(false);
    const std::shared_ptr<bool> writtenAtEnd = held.writtenAtEnd;
    // A deletion while the save waits keeps it from writing the list back.
    std::uint64_t epoch = deletions_;
    // The edits that join a save waiting for its frame end with this save, however it ends: held
    // for the whole save, not only for its wait, so they are not told done before their text is
    // on disk.
    struct Done {
        std::optional<Promise<void>> promise;
        ~Done() {
            if (promise) promise->setValue();
        }
    } done;
    // Rendering the text is most of a save's time on the event loop's thread: done in the click
    // it holds up the frame that shows the edit. Held above, it is still written if the program
    // ends meanwhile.
    if (afterFrame) {
        // An edit's save already waiting for its frame renders the newest list once its wait is
        // over: a later edit joins it, so that a burst of edits makes one text, not one each.
        if (const auto waiting = framedSaves_.find(id); waiting != framedSaves_.end() && waiting->second.writtenAtEnd == writtenAtEnd) {
            waiting->second.epoch = epoch;
            Future<void> joined = waiting->second.done.future();
            co_await lifetime_.guard(joined);
            co_return;
        }
        done.promise.emplace();
        // (In place of one the end of the program wrote: that one writes nothing more.)
        framedSaves_[id] = FramedSave{*done.promise, epoch, writtenAtEnd};
        co_await lifetime_.guard(delay(clock_, kEditSaveAfter));
        if (const auto mine = framedSaves_.find(id); mine != framedSaves_.end() && mine->second.writtenAtEnd == writtenAtEnd) {
            epoch = mine->second.epoch;
            framedSaves_.erase(mine);
        }
        if (const auto newest = heldAtGate_.find(id); newest != heldAtGate_.end() && newest->second.writtenAtEnd == writtenAtEnd)
            list = newest->second.list;
    }
    // The gate may let the save in after the store is gone (the program closed during an update).
    std::function<Future<void>()> save = [this, alive = std::weak_ptr<const bool>(alive_), list, isReload, skipFolderSync,
                                          epoch, writtenAtEnd, leaveIdentical] {
        if (alive.expired()) return Future<void>::failed(std::make_exception_ptr(OwnerGone()));
        // The end of the program wrote this save (and the edits that waited for it) already.
        if (*writtenAtEnd) return Future<void>::ready();
        return saveInner(list, isReload, skipFolderSync, epoch, leaveIdentical);
    };
    Future<void> saving = deps_.gate->consumer<void>(context, save);
    co_await lifetime_.guard(saving);
}

Future<void> ListStore::saveInner(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, std::uint64_t epoch,
                                  bool leaveIdentical) {
    if (auto held = heldAtGate_.find(list->id); held != heldAtGate_.end() && held->second.list == list) heldAtGate_.erase(held);
    // Asked for before the list was deleted: writing it now would bring the list back.
    if (deletedSince(list->id, epoch)) co_return;
    Log::debug(fmt::format("saveArmyList: {} ({} forces)", list->name, list->forces().size()));
    if (trimmed(list->id).empty() || trimmed(list->name).empty()) {
        Log::error(fmt::format("saveArmyList: refusing to save roster with blank id/name (id=\"{}\")", list->id));
        co_return;
    }
    const std::string id = list->id;
    const auto path = filePathOf(id);
    if (!path) {
        recordFailure(fmt::format("saveArmyList: refusing to save roster with an unusable id (id=\"{}\")", id),
                      "Failed to save army list: the list id is not valid");
        co_return;
    }
    try {
        // The text is made here, where the list may be read; the compare, the write and the
        // file's new time run on the writer's thread.
        auto xml = std::make_shared<const std::string>(ArmyListParser::generateXml(*list));
        ++saveTextsMade_;
        // The saves of one list form a queue in the order their texts were rendered: a save that
        // waits to retry gives way once a newer text of the same list has been handed in, so an
        // older text never lands over a newer one.
        const std::uint64_t serial = ++saveSerials_[id];
        textsOnTheirWay_[id] = xml;
        // A list only read leaves a file of identical text alone whatever else is saving it: the
        // writer compares when the write's turn comes, after every earlier write of the file.
        const bool compareFirst = leaveIdentical || (!isReload && pendingSaveCount(id) == 1);
        const ListFileWriter::KeepOther keepOther = keepOtherVersionIn(directory(), fileOps_);
        ListFileWriter::Outcome outcome;
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1 && saveSerials_[id] != serial) {
                Log::info(fmt::format("Save of {} superseded by a newer save; dropping the older text", id));
                co_return;
            }
            if (deletedSince(id, epoch)) co_return;
            Future<ListFileWriter::Outcome> writing = writer_->write(*path, xml, compareFirst && attempt == 1, keepOther);
            outcome = co_await lifetime_.guard(writing);
            if (outcome.keptOther) tellKeptOther(id, list->name, *outcome.keptOther);
            if (outcome.kind == ListFileWriter::Outcome::Kind::dropped) co_return;  // the list was deleted
            if (outcome.kind != ListFileWriter::Outcome::Kind::failed) break;
            if (attempt >= 3) {
                // A newer text of the list is on its way: its save is the one that tells.
                if (saveSerials_[id] == serial) keepUnsaved(list, outcome.code);
                throw std::runtime_error(outcome.error);
            }
            const int waitMs = attempt == 1 ? 100 : 200;
            Log::warning(fmt::format("File save retry {} for {} after {}, waiting {}ms", attempt, id, outcome.error, waitMs));
            co_await lifetime_.guard(delay(clock_, std::chrono::milliseconds(waitMs)));
        }
        const bool written = outcome.kind == ListFileWriter::Outcome::Kind::written;
        noteSaved(id, list->name);
        if (written && !isReload) {
            std::optional<UtcTime> fileTime;
            if (outcome.modifiedMillis)
                fileTime = UtcTime::fromMillis(*outcome.modifiedMillis);
            else
                Log::debug("Could not get file modification time after save: the file has no time");
            if (ListSync* s = sync()) {
                const bool isNew = !s->lastModifiedTime(id).has_value();
                co_await lifetime_.guard(s->markListModified(id, fileTime, isNew));
            }
            const UtcTime now = clock_.now();
            noteSavedTime(id, std::max(syncTimeOf(id).value_or(fileTime.value_or(now)), now));
        }
        if (!isReload && !skipFolderSync)
            if (FolderRepository* folders = deps_.folders ? deps_.folders() : nullptr) folders->ensureFolderSync();
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error saving army list: {}\n", e.what()));
        deps_.errorMessage->set(QString::fromStdString(fmt::format("Failed to save army list: {}", e.what())));
    }
}

void ListStore::keepUnsaved(const std::shared_ptr<ArmyList>& list, const std::error_code& code) {
    const bool told = unsaved_.count(list->id) > 0;
    unsaved_[list->id] = list;
    if (!told) {
        auto ids = unsavedLists_.value();
        ids.insert(list->id);
        unsavedLists_.set(std::move(ids));
        Log::warning(fmt::format("List {} is not saved; trying again until it is", list->id));
        if (deps_.snackbars)
            deps_.snackbars->error(QStringLiteral("Not saved"),
                                   QStringLiteral("\u201c%1\u201d could not be saved: %2. Your changes are kept and saving is tried again.")
                                       .arg(QString::fromStdString(list->name), failureInPlayersWords(code)),
                                   std::chrono::seconds(10));
        // The first try again comes soon: a folder that was briefly away is often back.
        unsavedRetryWait_ = std::chrono::seconds(2);
    }
    scheduleUnsavedRetry();
}

void ListStore::tellKeptOther(const std::string& id, const std::string& name, const ListFileWriter::KeptCopy& kept) {
    Log::warning(fmt::format("List file of {} was changed by another program since it was read; that version is kept as {} \u2018{}\u2019",
                             id, kept.id, kept.name));
    if (deps_.snackbars)
        deps_.snackbars->show(QStringLiteral("Changed elsewhere"),
                              QStringLiteral("\u201c%1\u201d was changed outside Tallyhorn. Your version is saved; the other was kept as \u201c%2\u201d.")
                                  .arg(QString::fromStdString(name), QString::fromStdString(kept.name)),
                              std::chrono::seconds(10));
    // The copy is a list of its own: on the home screen at once, and uploaded like any new list.
    if (ListSync* s = sync()) s->markListModified(kept.id, clock_.now(), true).detach();
    loadArmyLists().detach();
}

void ListStore::noteSaved(const std::string& id, const std::string& name) {
    if (unsaved_.erase(id) == 0) return;
    forgetUnsaved(id);
    Log::info(fmt::format("List {} is saved again", id));
    if (deps_.snackbars)
        deps_.snackbars->show(QStringLiteral("Saved"), QStringLiteral("\u201c%1\u201d is saved again.").arg(QString::fromStdString(name)));
    // The failure the error cell tells is over once nothing is left unsaved.
    if (unsaved_.empty()) {
        if (const auto failure = deps_.errorMessage->value(); failure && failure->startsWith(QStringLiteral("Failed to save army list")))
            deps_.errorMessage->set(std::nullopt);
    }
}

void ListStore::forgetUnsaved(const std::string& id) {
    auto ids = unsavedLists_.value();
    if (ids.erase(id) > 0) unsavedLists_.set(std::move(ids));
}

std::vector<std::string> ListStore::unsavedListIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, list] : unsaved_) ids.push_back(id);
    return ids;
}

void ListStore::scheduleUnsavedRetry() {
    if (unsavedRetry_ || unsaved_.empty()) return;
    unsavedRetry_ = clock_.schedule(unsavedRetryWait_, [this] {
        unsavedRetry_.reset();
        retryUnsaved();
    });
    // Longer waits while the failures go on (a full disk stays full for a while), at most 30 s.
    unsavedRetryWait_ = std::min<std::chrono::milliseconds>(unsavedRetryWait_ * 2, std::chrono::seconds(30));
}

void ListStore::retryUnsaved() {
    // A save may land (and leave the map) before it returns.
    const auto waiting = unsaved_;
    for (const auto& [id, list] : waiting) {
        // A save of the list already running carries the newest text; it tells how it went.
        if (pendingSaveCount(id) > 0) continue;
        saveArmyList(list).detach();
    }
    scheduleUnsavedRetry();
}

bool ListStore::deletedSince(const std::string& id, std::uint64_t epoch) const {
    const auto it = deletedAt_.find(id);
    return it != deletedAt_.end() && it->second > epoch;
}

void ListStore::noteSavedTime(const std::string& id, UtcTime stamp) {
    bool found = false;
    for (auto& m : metadata_.edit())
        if (m.id == id) {
            m.lastModified = toTimePoint(stamp);
            found = true;
        }
    if (found) metadata_.refresh();
}

// ---- Open -------------------------------------------------------------------------------------

Future<std::shared_ptr<ArmyList>> ListStore::loadFullArmyList(std::string id) {
    ++fullReads_;
    try {
        const QByteArray bytes = savedText(id);
        if (!isValidUtf8(bytes)) throw std::runtime_error("the file is not valid UTF-8");
        Log::debug(fmt::format("Loading army list XML content length: {}", bytes.size()));
        auto list = std::make_shared<ArmyList>(
            ArmyListParser::parseArmyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        if (list->id != id) {
            Log::warning(fmt::format("List file {} holds the id {}; using the file name",
                                     filePathOf(id).value_or(QString()).toStdString(), list->id));
            list->id = id;
        }
        removeOrphanDaemonToggles(*list);
        if (deps_.systemKeyOfList && !list->gameSystemName.empty()) {
            std::vector<std::string> catalogueIds;
            for (const auto& force : list->forces())
                if (!force->catalogueId.empty()) catalogueIds.push_back(force->catalogueId);
            SetInstalledSystemEdit(deps_.systemKeyOfList(list->gameSystemName, list->gameSystemId, catalogueIds, list->catalogue)).apply(*list);
        }
        std::int64_t points = 0;
        // No game system is loaded for the list yet: its points are as its own cost lines name them.
        const CostNames names = CostNames::ofList(*list);
        for (const auto& force : list->forces())
            for (const auto& selection : force->selections) points += CostService::calculateSelectionPoints(*selection, names);
        if (!deps_.isListUnderEdit || !deps_.isListUnderEdit()) deps_.totalPoints->set(points);
        co_return list;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error loading full army list: {}", e.what()));
        throw std::runtime_error(fmt::format("Failed to load army list: {}", e.what()));
    }
}

int ListStore::pendingSaveCount(const std::string& id) const {
    const auto it = pendingSaveCounts_.find(id);
    return it == pendingSaveCounts_.end() ? 0 : it->second;
}

Future<void> ListStore::whenSavesSettled(const std::string& id) {
    if (pendingSaveCount(id) == 0) return Future<void>::ready();
    Promise<void> promise;
    settledWaiters_[id].push_back(promise);
    return promise.future();
}

std::optional<std::string> ListStore::textOnItsWay(const std::string& id) const {
    // Newest first: a save still held has not made its text yet; a text handed to the writer may
    // be landing; a list whose write failed waits to be tried again.
    if (const auto held = heldAtGate_.find(id); held != heldAtGate_.end() && held->second.list)
        return ArmyListParser::generateXml(*held->second.list);
    if (const auto writing = textsOnTheirWay_.find(id); writing != textsOnTheirWay_.end() && writing->second) return *writing->second;
    if (const auto kept = unsaved_.find(id); kept != unsaved_.end() && kept->second) return ArmyListParser::generateXml(*kept->second);
    return std::nullopt;
}

QByteArray ListStore::savedText(const std::string& id) const {
    const auto path = filePathOf(id);
    if (!path) throw std::runtime_error("the list id is not valid: " + id);
    if (auto text = textOnItsWay(id)) return QByteArray::fromStdString(*text);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString() + ": " + path->toStdString());
    QByteArray bytes = file.readAll();
    // What the copies made from this text replace: a later save finds out whether someone else
    // changed the file meanwhile.
    writer_->noteRead(*path, bytes);
    return bytes;
}

Future<std::string> ListStore::getRosterXml(std::string id) {
    co_return savedText(id).toStdString();
}

// ---- Delete -----------------------------------------------------------------------------------

Future<bool> ListStore::deleteArmyList(std::string id) {
    try {
        Log::info(fmt::format("Deleting army list: {}", id));
        const auto path = filePathOf(id);
        if (!path) throw std::runtime_error("the list id is not valid: " + id);
        // No save asked for before this may land after it, and no text that failed to save may
        // be written at the next try or at quit: either would bring the list back.
        deletedAt_[id] = ++deletions_;
        heldAtGate_.erase(id);
        textsOnTheirWay_.erase(id);
        if (unsaved_.erase(id) > 0) {
            forgetUnsaved(id);
            Log::info(fmt::format("Unsaved changes of {} dropped with the list", id));
        }
        co_await lifetime_.guard(writer_->forget(*path));
        // The file goes first: when it cannot be removed the list stays everywhere and the user
        // is told, instead of the list quietly coming back at the next scan.
        Log::debug(fmt::format("Deleting army list file: {}", id));
        if (fileOps_.exists(*path)) {
            fileOps_.remove(*path);
            if (fileOps_.exists(*path)) throw std::runtime_error("the file could not be deleted: " + path->toStdString());
            Log::debug(fmt::format("Army list file deleted successfully: {}", path->toStdString()));
        } else {
            Log::debug(fmt::format("Army list file not found: {}", path->toStdString()));
        }
        listFileTimes_.erase(id);
        if (ListSync* s = sync()) co_await lifetime_.guard(s->markListDeleted(id));
        auto all = metadata_.value();
        all.erase(std::remove_if(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.id == id; }), all.end());
        if (FolderRepository* folders = deps_.folders ? deps_.folders() : nullptr) {
            auto list = folders->folders().value();
            bool changed = false;
            for (auto& folder : list)
                if (!folder.isDeletionMarker() && folder.listIds().contains(QString::fromStdString(id))) {
                    folder.removeArmyListId(QString::fromStdString(id));
                    changed = true;
                }
            if (changed) {
                folders->folders().assign(std::move(list));
                folders->saveFolders();
            }
        }
        if (auto* observer = ServiceRegistry::shared().find<ListDeletionObserver>()) observer->listDeleted(QString::fromStdString(id));
        if (deps_.closeOpenCopies) deps_.closeOpenCopies(id);
        metadata_.assign(std::move(all));
        co_return true;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error deleting army list: {}\n", e.what()));
        deps_.errorMessage->set(QString::fromStdString(fmt::format("Failed to delete army list: {}", e.what())));
        co_return false;
    }
}

// ---- Small helpers ----------------------------------------------------------------------------

void ListStore::logToFile(const QString& message) {
    try {
        QFile file(dataDirectory_.filePath("app_log.txt"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        const QString line = "[" + QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "] " + message + "\n";
        file.write(line.toUtf8());
    } catch (...) {
    }
}

void ListStore::debouncedMetadataRefresh() {
    if (debounceTimer_) clock_.cancel(*debounceTimer_);
    debounceTimer_ = clock_.schedule(std::chrono::milliseconds(100), [this] {
        debounceTimer_.reset();
        metadata_.refresh();
    });
}

bool ListStore::replaceSummaryKeepingTime(const ArmyList& list) {
    auto& all = metadata_.edit();
    for (auto& m : all)
        if (m.id == list.id) {
            auto kept = m.lastModified;
            m = ArmyListMetadata::fromArmyList(list);
            m.lastModified = kept;
            return true;
        }
    return false;
}

void ListStore::refreshListMetadataFor(const ArmyList& list) {
    if (replaceSummaryKeepingTime(list)) metadata_.refresh();
}

void ListStore::putSummaryForNewList(const ArmyList& list) {
    ArmyListMetadata meta = ArmyListMetadata::fromArmyList(list);
    const UtcTime now = clock_.now();
    const UtcTime t = syncTimeOf(list.id).value_or(fileTimestamp(list.id).value_or(now));
    meta.lastModified = toTimePoint(std::max(t, now));
    auto all = metadata_.value();
    auto it = std::find_if(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.id == list.id; });
    if (it != all.end())
        *it = std::move(meta);
    else
        all.push_back(std::move(meta));
    metadata_.assign(std::move(all));
}

}  // namespace tallyhorn
