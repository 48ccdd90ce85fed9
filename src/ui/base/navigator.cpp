#include "ui/base/navigator.h"

#include "ui/base/page_parent.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedLayout>

#include <stdexcept>

namespace tallyhorn {
namespace {
constexpr const char* kNavigatorPage = "tallyhornNavigatorPage";
}  // namespace

Navigator::Navigator(int id, RouteFactory factory, const QString& initialRoute, QWidget* parent)
    : QWidget(parent), id_(id), factory_(std::move(factory)), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("navigator%1").arg(id));
    stack_->setContentsMargins(0, 0, 0, 0);
    if (!initialRoute.isEmpty()) pushNamed(initialRoute).detach();
}

Navigator::~Navigator() {
    for (auto& entry : entries_) entry.result.setValue(QVariant());
    // The pages go newest first, as pops take them: a page going (a list's editor) may tell the
    // pages above it (that list's view) of a last change, which they must not redraw into a
    // window whose widgets are half gone.
    while (!entries_.empty()) {
        const QPointer<QWidget> page = entries_.back().page;
        entries_.pop_back();
        delete page.data();
    }
}

Future<QVariant> Navigator::pushNamed(const QString& name, const QVariant& arguments) {
    const RouteSettings settings{name, arguments};
    QWidget* page = nullptr;
    if (factory_) {
        // Made as this navigator's child: nothing of the page is styled again on insertion.
        const PageParent::Scope into(this);
        page = factory_(settings);
    }
    if (!page) throw std::invalid_argument("No route named " + name.toStdString() + " in navigator " + std::to_string(id_));
    return push(page, settings);
}

Future<QVariant> Navigator::push(QWidget* page, const RouteSettings& settings) {
    page->setProperty(kNavigatorPage, true);
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("page:") + settings.name);
    entries_.push_back(Entry{page, settings, Promise<QVariant>()});
    stack_->addWidget(page);
    auto future = entries_.back().result.future();
    showTop();
    emit stackChanged();
    return future;
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    showTop();
    if (entry.page) {
        stack_->removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
    }
    emit stackChanged();
    entry.result.setValue(result);
    return true;
}

int Navigator::popToFirst() {
    int popped = 0;
    while (pop()) ++popped;
    return popped;
}

QWidget* Navigator::topPage() const { return entries_.empty() ? nullptr : entries_.back().page.data(); }

QWidget* Navigator::pageAt(int index) const {
    return index >= 0 && index < depth() ? entries_[static_cast<std::size_t>(index)].page.data() : nullptr;
}

QString Navigator::topRouteName() const { return entries_.empty() ? QString() : entries_.back().settings.name; }

RouteSettings Navigator::settingsOf(const QWidget* page) const {
    for (const auto& entry : entries_)
        if (entry.page == page) return entry.settings;
    return {};
}

void Navigator::showTop() {
    QWidget* top = topPage();
    if (!top) return;
    stack_->setCurrentWidget(top);
    // The page shown now takes the keyboard focus, else it stays on a control of the page below
    // or, once that is hidden, wherever Qt puts it (the tab rail), and the first Tab or typed
    // Space lands there. The focus in another window (a dialog) is left alone.
    QWidget* focused = QApplication::focusWidget();
    if (!isVisible() || (focused && (focused->window() != window() || top->isAncestorOf(focused) || focused == top))) return;
    // Left alone where it already rests on a shown control of the shell; taken from a tab button,
    // where a typed Space would reselect the tab and throw the page away, or when the page asks
    // for it (its focus proxy is the field to fill in first).
    const bool onTab = focused && focused->property("navItem").toBool();
    if (focused && focused->isVisible() && !onTab && !top->focusProxy()) return;
    QWidget* last = top->focusWidget();
    QWidget* target = last && top->isAncestorOf(last) && last->isVisible() ? last : top;
    target->setFocus(Qt::OtherFocusReason);
}

Navigator* Navigator::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(w->parentWidget()); nav && w->property(kNavigatorPage).toBool())
            return nav;
    return nullptr;
}

QWidget* Navigator::pageOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<Navigator*>(w->parentWidget()) && w->property(kNavigatorPage).toBool())
            return const_cast<QWidget*>(w);
    return nullptr;
}

}  // namespace tallyhorn
