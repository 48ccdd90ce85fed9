/*
 * Holds the ids and captions of the lists on the public profile in two value cells and mirrors
 * them to secure storage. Loading fills the cells from the store once; the changing methods update
 * the cells first and then start a save. A save writes the whole set from the cells, not the
 * difference, so loading has to finish before the first change, or stored entries not yet read are
 * written over.
 */
#include "app/social/public_list_ids.h"

#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tallyhorn {

// A store passed in wins over the registered one. The shared_ptr built below on an empty owner
// counts no references, so dropping it deletes nothing.
PublicListIds::PublicListIds(std::shared_ptr<SecureStorageService> store) : store_(std::move(store)) {
    if (store_) return;
    // The registered store is not owned: the registry keeps it alive.
    if (SecureStorageService* registered = ServiceRegistry::shared().find<SecureStorageService>())
        store_ = std::shared_ptr<SecureStorageService>(std::shared_ptr<SecureStorageService>{}, registered);
    else
        store_ = std::make_shared<SecureStorageService>();
}

PublicListIds::~PublicListIds() = default;

Future<void> PublicListIds::ensureLoaded() {
    if (loaded_) co_return;
    try {
        const std::vector<std::string> storedIds = co_await lifetime_.guard(store_->getPublicProfileListIds());
        const std::map<std::string, std::string> storedCaptions = co_await lifetime_.guard(store_->getPublicProfileListCaptions());
        QStringList read;
        for (const std::string& id : storedIds) read << QString::fromStdString(id);
        std::map<QString, QString> readCaptions;
        for (const auto& [id, caption] : storedCaptions) readCaptions[QString::fromStdString(id)] = QString::fromStdString(caption);
        // Both reads went into locals first, so a failure in the second leaves the cells untouched
        // and loaded_ false.
        ids.set(read);
        captions.assign(std::move(readCaptions));
        loaded_ = true;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Failed to load public list ids: {}", e.what()));
    }
}

void PublicListIds::toggle(const QString& listId) {
    QStringList shown = ids.value();
    if (shown.contains(listId)) {
        // Drops every occurrence, so an id stored twice is gone after one toggle.
        shown.removeAll(listId);
        ids.set(shown);
        captions.edit().erase(listId);
        captions.refresh();
        // Detached because the save catches and logs its own errors.
        saveIds().detach();
        saveCaptions().detach();
    } else {
        shown << listId;
        ids.set(shown);
        saveIds().detach();
    }
}

Future<void> PublicListIds::addWithCaption(QString listId, QString caption) {
    if (!ids.value().contains(listId)) {
        ids.set(ids.value() + QStringList{listId});
        saveIds().detach();
    }
    // Also reached for a list already shown, whose caption is then replaced: "  Doubles " is kept
    // as "Doubles".
    captions.edit()[listId] = caption.trimmed();
    captions.refresh();
    co_await lifetime_.guard(saveCaptions());
}

Future<void> PublicListIds::saveIds() {
    try {
        std::vector<std::string> stored;
        for (const QString& id : ids.value()) stored.push_back(id.toStdString());
        auto pendingIds = store_->setPublicProfileListIds(std::move(stored));
        co_await lifetime_.guard(pendingIds);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Failed to save public list ids: {}", e.what()));
    }
}

Future<void> PublicListIds::saveCaptions() {
    try {
        std::map<std::string, std::string> stored;
        for (const auto& [id, caption] : captions.value()) stored[id.toStdString()] = caption.toStdString();
        auto pendingCaptions = store_->setPublicProfileListCaptions(std::move(stored));
        co_await lifetime_.guard(pendingCaptions);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Failed to save public list captions: {}", e.what()));
    }
}

}  // namespace tallyhorn
