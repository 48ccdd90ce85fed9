#include "ui/theme/text_style.h"

#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>

namespace tallyhorn {
namespace {

double& factor() {
    static double value = 1.0;
    return value;
}

constexpr const char* kSize = "tallyhornFontSize";
constexpr const char* kWeight = "tallyhornFontWeight";

int pixels(double logical) { return std::max(1, static_cast<int>(std::lround(logical * factor()))); }

}  // namespace

double TextStyle::scale() { return factor(); }

QFont TextStyle::font(double size, int weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

void TextStyle::apply(QWidget* widget, double size, int weight) {
    widget->setProperty(kSize, size);
    widget->setProperty(kWeight, weight);
    widget->setFont(font(size, weight));
}

void TextStyle::setScale(double value) {
    if (!std::isfinite(value) || value <= 0) value = 1.0;
    factor() = value;
    if (!qApp) return;
    QFont base = QApplication::font();
    base.setPixelSize(pixels(baseSize));
    QApplication::setFont(base);
    for (QWidget* w : QApplication::allWidgets()) {
        const QVariant size = w->property(kSize);
        if (size.isValid()) w->setFont(font(size.toDouble(), w->property(kWeight).toInt()));
    }
}

}  // namespace tallyhorn
