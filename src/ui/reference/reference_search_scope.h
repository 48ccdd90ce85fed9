#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace tallyhorn {

class ReferenceSearchableBody;

// The search that controls inside a reference page reach (keyword chips, term links): the
// nearest search body's field, or, on a page shown in the Reference tab's side pane, the tab's
// own search field.
class ReferenceSearchScope : public QWidget {
    Q_OBJECT
public:
    // Runs a search for the query; an empty faction means no priority faction.
    using OnSearch = std::function<void(const QString& query, const QString& priorityFaction)>;
    // What a lookup finds: the callback and whether it forwards to the Reference tab's field.
    struct Found {
        OnSearch onSearch;
        bool forwarding = false;
    };

    ReferenceSearchScope(OnSearch onSearch, bool forwarding, QWidget* child, QWidget* parent = nullptr);

    // The nearest scope around `widget` (the widget itself included): a scope widget, or a page
    // of the side pane that carries the Reference tab's link. None outside any reference page.
    static std::optional<Found> maybeOf(const QWidget* widget);

    bool forwarding() const { return forwarding_; }
    void search(const QString& query, const QString& priorityFaction = {}) const;

private:
    OnSearch onSearch_;
    bool forwarding_;
};

// The Reference tab home's link to its search body, so that pages shown in its side pane search
// in the home's field. Holds no body while none is attached.
class ReferenceSearchLink {
public:
    void attach(ReferenceSearchableBody* body);
    // Lets go of the body when it is the attached one.
    void detach(ReferenceSearchableBody* body);
    ReferenceSearchableBody* body() const;
    // The attached body's setSearch; nothing without a body.
    void setSearch(const QString& query, const QString& priorityFaction = {});

private:
    QPointer<QWidget> body_;
};

}  // namespace tallyhorn
