#include "ui/widgets/bottom_sheet.h"

#include "ui/base/app_root.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {

BottomSheet* BottomSheet::open(QWidget* content, QWidget* host) {
    if (!host) host = AppRoot::current();
    auto* sheet = new BottomSheet(content, host);
    if (auto* root = qobject_cast<AppRoot*>(host)) root->addModal(sheet, true);
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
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
