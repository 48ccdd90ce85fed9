/*
 * Carries a search request from a widget deep in a page to whatever handles it further up. A
 * widget calls maybeOf() to find the nearest handler among its ancestors, while a
 * ReferenceSearchLink holds the search body that should receive a query.
 */
#include "ui/reference/reference_search_scope.h"

#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_panes.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

ReferenceSearchScope::ReferenceSearchScope(OnSearch onSearch, bool forwarding, QWidget* child, QWidget* parent)
    : QWidget(parent), onSearch_(std::move(onSearch)), forwarding_(forwarding) {
    setObjectName(forwarding ? QStringLiteral("referenceSearchScopeForwarding") : QStringLiteral("referenceSearchScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

// Starts with the widget itself and climbs its parents; the nearest match wins. At each step a
// scope counts before a link property, and an empty link is passed over so that the climb
// continues.
std::optional<ReferenceSearchScope::Found> ReferenceSearchScope::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* scope = qobject_cast<const ReferenceSearchScope*>(w)) return Found{scope->onSearch_, scope->forwarding_};
        const QVariant link = w->property("referenceSearchLink");
        if (link.isValid() && link.canConvert<ReferencePanes::SearchLink>()) {
            auto forward = link.value<ReferencePanes::SearchLink>();
            if (forward) return Found{std::move(forward), true};
        }
    }
    return std::nullopt;
}

void ReferenceSearchScope::search(const QString& query, const QString& priorityFaction) const {
    if (onSearch_) onSearch_(query, priorityFaction);
}

void ReferenceSearchLink::attach(ReferenceSearchableBody* body) { body_ = body; }

void ReferenceSearchLink::detach(ReferenceSearchableBody* body) {
    // Only the body that is still attached can detach itself: after attaching A and then B, a late
    // detach of A leaves B in place.
    if (body_ == body) body_ = nullptr;
}

ReferenceSearchableBody* ReferenceSearchLink::body() const { return static_cast<ReferenceSearchableBody*>(body_.data()); }

void ReferenceSearchLink::setSearch(const QString& query, const QString& priorityFaction) {
    if (ReferenceSearchableBody* target = body()) target->setSearch(query, priorityFaction);
}

}  // namespace tallyhorn
