#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <memory>

namespace tallyhorn {

class SecureStorageService;

// The lists the user shows on their public profile, in the order added, and their captions. They
// are kept in secure storage, read once (`ensureLoaded`) and written again after each change.
class PublicListIds {
public:
    // `store`: else the registered secure storage, else one in memory.
    explicit PublicListIds(std::shared_ptr<SecureStorageService> store = nullptr);
    ~PublicListIds();
    PublicListIds(const PublicListIds&) = delete;
    PublicListIds& operator=(const PublicListIds&) = delete;

    // The ids of the shown lists, in the order added.
    RxValueCell<QStringList> ids;
    // The caption of each shown list that has one.
    RxValueCell<std::map<QString, QString>> captions;

    // Reads the stored ids and captions the first time; a failed read is logged and tried again
    // at the next call.
    Future<void> ensureLoaded();
    // Shows the list, or stops showing it (its caption goes with it).
    void toggle(const QString& listId);
    // Shows the list (when it is not shown yet) with the caption, trimmed.
    Future<void> addWithCaption(QString listId, QString caption);

private:
    Future<void> saveIds();
    Future<void> saveCaptions();

    std::shared_ptr<SecureStorageService> store_;
    bool loaded_ = false;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
