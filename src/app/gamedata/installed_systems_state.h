#pragma once

#include <QtCore/QStringList>

#include <cstdint>
#include <memory>

namespace tallyhorn {

// The process-wide state of the installed game systems: the cached installed list and the data
// generation counter, raised at every change of installed data so that holders of derived caches
// know to drop them. One owner; tests reset it.
class InstalledSystemsState {
public:
    static InstalledSystemsState& shared();

    std::shared_ptr<const QStringList> cachedList;  // null: absent
    std::int64_t dataGeneration = 0;

    void raiseGeneration() { ++dataGeneration; }
    void reset() {
        cachedList.reset();
        dataGeneration = 0;
    }
};

}  // namespace tallyhorn
