#include "ui/widgets/bottom_sheet.h"

#include "ui/base/app_root.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {

BottomSheet* BottomSheet::open(QWidget* content, QWidget* host) {
    if (!host) host = AppRoot::current();
    auto* sheet = new BottomSheet(content, host);
    if (auto* root = qobject_cast<AppRoot*>(host)) root->addModal(sheet, true);
    sheet->show();
    sheet->raise();
    // The keyboard starts on the sheet's first control, as a dialog's would.
    const QList<QWidget*> stops = sheet->tabStops();
    if (stops.isEmpty()) sheet->setFocus();
    else stops.front()->setFocus(Qt::TabFocusReason);
    return sheet;
}

QList<QWidget*> BottomSheet::tabStops() const {
    QList<QWidget*> out;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (panel_->isAncestorOf(w) && w->isVisibleTo(panel_) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            out.push_back(w);
    return out;
}

bool BottomSheet::focusNextPrevChild(bool next) {
    // The sheet is a child of the window, not a window: without this, Tab would walk on into
    // the page underneath and the sheet's keys (Escape, Enter) would no longer reach it.
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty()) return true;
    const int at = stops.indexOf(QApplication::focusWidget());
    const int count = static_cast<int>(stops.size());
    const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

BottomSheet::BottomSheet(QWidget* content, QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("bottomSheetScrim"));
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("bottomSheet"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(16, 12, 16, 16);
    content->setParent(panel_);
    layout->addWidget(content);
    if (host) host->installEventFilter(this);
    // Content filled in after the sheet opened grows the panel.
    panel_->installEventFilter(this);
    place();
}

void BottomSheet::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    setGeometry(host->rect());
    const int width = std::min(maxWidth, host->width());
    const int height = std::min(panel_->sizeHint().height(), host->height() * 9 / 10);
    panel_->setGeometry((host->width() - width) / 2, host->height() - height, width, height);
}

void BottomSheet::dismiss(const QVariant& value) {
    if (result_.isDone()) return;
    hide();
    deleteLater();
    result_.setValue(value);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == panel_ && event->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    // Enter on a focused button of the sheet presses it (outside a dialog buttons take only Space).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button && panel_->isAncestorOf(button) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    // A click on the backdrop, outside the panel, closes the sheet; a press that a control in
    // the panel left unhandled travels up here too and must not.
    if (!panel_->geometry().contains(event->position().toPoint())) dismiss();
    QWidget::mousePressEvent(event);
}

void BottomSheet::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    dismiss();
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

}  // namespace tallyhorn
