#include "ui/widgets/retire_widget.h"

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

namespace tallyhorn {

void retireWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    // Hidden, it is resized without a paint; taken out of its parent instead, the window's whole
    // focus chain was walked for each replaced page.
    widget->setGeometry(QRect());
    widget->deleteLater();
}

}  // namespace tallyhorn
