#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>
#include <vector>

namespace tallyhorn {
namespace {

double& factor() {
    static double value = 1.0;
    return value;
}

constexpr const char* kSize = "tallyhornFontSize";
constexpr const char* kWeight = "tallyhornFontWeight";
// A widget's own font made some other way: its size at scale 1, and the size it was last given.
constexpr const char* kLogical = "tallyhornLogicalFontSize";
constexpr const char* kGiven = "tallyhornGivenFontSize";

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

namespace {

double sizeOf(const QFont& f) { return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF(); }

QFont withSize(QFont f, double logical, double scale) {
    const double from = sizeOf(f);
    if (f.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(logical * scale))));
    else f.setPointSizeF(std::max(1.0, logical * scale));
    // Spacing given in pixels grows with the letters.
    if (f.letterSpacingType() == QFont::AbsoluteSpacing && f.letterSpacing() != 0 && from > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * sizeOf(f) / from);
    return f;
}

}  // namespace

void TextStyle::setScale(double value) {
    if (!std::isfinite(value) || value <= 0) value = 1.0;
    const double old = factor();
    factor() = value;
    if (!qApp) return;
    // Screens give widgets fonts of their own, made at the scale of the moment (a bold copy of
    // the application font, a heading size): they are read before the application font changes,
    // as their sizes at scale 1, and given again at the new scale, so open screens follow too.
    // Under a style sheet a child does not take its parent's new size either: a widget that did
    // not follow the application font is given its size like the others.
    struct Own {
        QPointer<QWidget> widget;
        QFont font;
        double logical;
    };
    std::vector<Own> own;
    const QList<QWidget*> widgets = QApplication::allWidgets();
    if (old != value)
        for (QWidget* w : widgets) {
            if (w->property(kSize).isValid()) continue;
            // A size its own style sheet sets is the sheet's to keep.
            const QString sheet = w->styleSheet();
            if (sheet.contains(QLatin1String("font-size")) || sheet.contains(QLatin1String("font:"))) continue;
            const QFont f = w->font();
            const double size = sizeOf(f);
            if (size <= 0) continue;
            // A font set since the last change is measured anew; else the stored size keeps
            // rounding from creeping in over many changes.
            const QVariant logical = w->property(kLogical);
            const bool same = logical.isValid() && w->property(kGiven).toDouble() == size;
            own.push_back({w, f, same ? logical.toDouble() : size / old});
        }
    QFont base = QApplication::font();
    base.setPixelSize(pixels(baseSize));
    QApplication::setFont(base);
    for (QWidget* w : widgets) {
        const QVariant size = w->property(kSize);
        if (size.isValid()) w->setFont(font(size.toDouble(), w->property(kWeight).toInt()));
    }
    for (const Own& o : own) {
        if (!o.widget) continue;
        if (!o.widget->testAttribute(Qt::WA_SetFont) && sizeOf(o.widget->font()) != sizeOf(o.font)) continue;  // it followed
        const QFont f = withSize(o.font, o.logical, value);
        o.widget->setProperty(kLogical, o.logical);
        o.widget->setProperty(kGiven, sizeOf(f));
        o.widget->setFont(f);
    }
}

void TextStyle::restoreSizes() {
    if (!qApp) return;
    for (QWidget* w : QApplication::allWidgets()) {
        const QVariant size = w->property(kSize);
        if (!size.isValid()) continue;
        const int wanted = pixels(size.toDouble());
        if (w->font().pixelSize() != wanted) w->setFont(font(size.toDouble(), w->property(kWeight).toInt()));
    }
}

}  // namespace tallyhorn
