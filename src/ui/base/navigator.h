#pragma once

// Qt headers come first: moc reads this header in C++17 mode, where <coroutine> does not parse
// unless a Qt header has set up the standard library first.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/util/future.h"

#include <functional>
#include <vector>

class QStackedLayout;

namespace tallyhorn {

// The name and arguments a page was opened with.
struct RouteSettings {
    QString name;
    QVariant arguments;
};

// Turns a route request into a new page, or null when the route is not in the table.
using RouteFactory = std::function<QWidget*(const RouteSettings&)>;

// A stack of pages with named routes and results: the top page is shown, the pages below keep
// their state. Every tab of the shell has one, and the application root has one.
class Navigator : public QWidget {
    Q_OBJECT
public:
    Navigator(int id, RouteFactory factory, const QString& initialRoute, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator id (1..5 for the tabs, 0 for the root).
    int id() const { return id_; }

    // Builds the route with the table and shows it on top; the future completes with the value
    // the page is popped with (an invalid QVariant when popped without one). Throws
    // std::invalid_argument when the table has no such route.
    Future<QVariant> pushNamed(const QString& name, const QVariant& arguments = {});
    // Shows a ready page on top (it becomes a child of the navigator).
    Future<QVariant> push(QWidget* page, const RouteSettings& settings);

    bool canPop() const { return entries_.size() > 1; }
    // Removes the top page unless it is the first one; false when nothing was popped.
    bool pop(const QVariant& result = {});
    // Pops down to the first page; the number of pages popped.
    int popToFirst();

    int depth() const { return static_cast<int>(entries_.size()); }
    QWidget* topPage() const;
    QWidget* pageAt(int index) const;
    // The name of the top page ("" when it has none).
    QString topRouteName() const;
    RouteSettings settingsOf(const QWidget* page) const;
    bool isTop(const QWidget* page) const { return page && page == topPage(); }

    // The navigator whose page holds `widget`, and that page; null when there is none.
    static Navigator* of(const QWidget* widget);
    static QWidget* pageOf(const QWidget* widget);

signals:
    // The stack changed (push or pop).
    void stackChanged();

private:
    struct Entry {
        QPointer<QWidget> page;
        RouteSettings settings;
        Promise<QVariant> result;
    };

    void showTop();

    int id_;
    RouteFactory factory_;
    QStackedLayout* stack_;
    std::vector<Entry> entries_;
};

}  // namespace tallyhorn
