#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// Told of each list the list store deletes, for a service above the store that keeps something
// for a list (a tournament submission made from it). The store finds it in the service registry.
class ListDeletionObserver {
public:
    virtual ~ListDeletionObserver() = default;
    // Never throws.
    virtual void listDeleted(const QString& listId) = 0;
};

}  // namespace tallyhorn
