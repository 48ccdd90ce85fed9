#include "ui/widgets/retire_widget.h"

#include <QtWidgets/QWidget>

namespace tallyhorn {

void retireWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    // Hidden first: a hidden widget leaves its window without another paint of its place.
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace tallyhorn
