#pragma once

#include <QtCore/QPointer>

class QWidget;

namespace tallyhorn {

// The widget a page is going into while it is being built (a navigator pushing a route, a split
// pane building a tab's body), so that a screen is made as its child. A page built parentless
// has every widget styled again when it is put into the styled window.
class PageParent {
public:
    // Null outside a build.
    static QWidget* current();

    // Names `parent` for the builds in its lifetime; the one named before comes back after.
    class Scope {
    public:
        explicit Scope(QWidget* parent);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        QPointer<QWidget> outer_;
    };
};

}  // namespace tallyhorn
