/*
 * Keeps one program-wide parent in a QPointer, so a widget destroyed during a build reads back as
 * null; nested scopes unwind in order.
 */
#include "ui/base/page_parent.h"

#include <QtWidgets/QWidget>

#include <utility>

namespace tallyhorn {
namespace {
QPointer<QWidget>& named() {
    static QPointer<QWidget> parent;
    return parent;
}
}  // namespace

QWidget* PageParent::current() { return named().data(); }

PageParent::Scope::Scope(QWidget* parent) : outer_(std::exchange(named(), QPointer<QWidget>(parent))) {}

PageParent::Scope::~Scope() { named() = outer_; }

}  // namespace tallyhorn
