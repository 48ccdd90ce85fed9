/*
 * Keeps open and closed states in a QObject that is a child of the page, so that the states live
 * exactly as long as the page does.
 */
#include "ui/reference/reference_page_storage.h"

#include <QtWidgets/QWidget>

namespace tallyhorn {

ReferencePageStorage* ReferencePageStorage::ensure(QWidget* page) {
    // Direct children only: the store of a page nested inside this one must not be taken for its
    // own.
    if (auto* own = page->findChild<ReferencePageStorage*>(QString(), Qt::FindDirectChildrenOnly)) return own;
    return new ReferencePageStorage(page);
}

ReferencePageStorage* ReferencePageStorage::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* store = w->findChild<ReferencePageStorage*>(QString(), Qt::FindDirectChildrenOnly)) return store;
    return nullptr;
}

std::optional<bool> ReferencePageStorage::read(const QString& key) const {
    const auto it = open_.constFind(key);
    if (it == open_.constEnd()) return std::nullopt;
    return *it;
}

void ReferencePageStorage::write(const QString& key, bool open) { open_.insert(key, open); }

}  // namespace tallyhorn
