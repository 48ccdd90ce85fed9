/*
 * Keeps weak pointers to search fields and searches them from newest to oldest for one that can
 * take focus now.
 */
#include "ui/base/search_shortcut_target.h"

#include "ui/base/navigator.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <vector>

namespace tallyhorn {
namespace {
std::vector<QPointer<QWidget>>& targets() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}
void prune() {
    auto& list = targets();
    list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }), list.end());
}
}  // namespace

void SearchShortcutTarget::attach(QWidget* field) {
    prune();
    targets().push_back(field);
    // Qt clears QPointers before it emits destroyed, so prune() already sees this field as null.
    QObject::connect(field, &QObject::destroyed, [] { prune(); });
}

bool SearchShortcutTarget::focusOn(Navigator* navigator) {
    if (!navigator) return false;
    prune();
    // A copy, so a change to the shared list cannot invalidate the iterators.
    const auto list = targets();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QWidget* field = *it;
        if (!field || Navigator::of(field) != navigator) continue;
        if (!navigator->isTop(Navigator::pageOf(field))) continue;
        // Visibility is judged relative to the navigator, so a field on a hidden tab inside the
        // page is passed over.
        if (!field->isEnabled() || field->focusPolicy() == Qt::NoFocus || !field->isVisibleTo(navigator)) continue;
        field->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return false;
}

int SearchShortcutTarget::count() {
    prune();
    return static_cast<int>(targets().size());
}

}  // namespace tallyhorn
