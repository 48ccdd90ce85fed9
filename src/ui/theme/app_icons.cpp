#include "ui/theme/app_icons.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/painted_pixmap.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QAbstractButton>

#include <memory>

namespace tallyhorn {
namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

// Parsed once per name; the renderers are only read afterwards.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::shared_ptr<QSvgRenderer> loaded;
        if (QFile::exists(resourcePath(name))) {
            loaded = std::make_shared<QSvgRenderer>(resourcePath(name));
            if (!loaded->isValid()) loaded.reset();
        }
        it = cache.insert(name, loaded);
    }
    return it->get();
}

constexpr const char* kNameProperty = "tallyhornIcon";
constexpr const char* kFallbackSheetProperty = "tallyhornFallbackSheet";

// Drawn icons by name and colours: a screen attaches the same few icons to hundreds of buttons
// (every option row's "+" and "-"), and each icon is a dozen rendered pixmaps. QIcon is shared,
// so a cached one costs a reference. The colours come from the theme, so the set stays small;
// the cap only guards against a caller feeding arbitrary colours.
QHash<QString, QIcon>& drawnIcons() {
    static QHash<QString, QIcon> cache;
    return cache;
}

QHash<QString, QPixmap>& drawnPixmaps() {
    static QHash<QString, QPixmap> cache;
    return cache;
}

// Pixmaps must go while the application that made them still exists, not at static teardown.
bool forgetRegistered = false;

void forgetDrawnOnExit() {
    if (forgetRegistered) return;
    forgetRegistered = true;
    qAddPostRoutine([] {
        drawnIcons().clear();
        drawnPixmaps().clear();
        forgetRegistered = false;
    });
}

QString iconKey(const QString& name, const QColor& first, const QColor& second = QColor()) {
    return name + QLatin1Char('|') + QString::number(first.rgba(), 16) + QLatin1Char('|') +
           (second.isValid() ? QString::number(second.rgba(), 16) : QString());
}

QIcon cachedIcon(const QString& key, const std::function<QIcon()>& draw) {
    forgetDrawnOnExit();
    auto& cache = drawnIcons();
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (cache.size() >= 512) cache.clear();
    return *cache.insert(key, draw());
}

// Re-draws the icon of a button when the application style sheet changes.
class IconFollower : public QObject {
public:
    IconFollower(QAbstractButton* button, QString name, std::function<QColor()> colour)
        : QObject(button), name_(std::move(name)), colour_(std::move(colour)) {
        button->installEventFilter(this);
        refresh(button);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            refresh(static_cast<QAbstractButton*>(watched));
        return false;
    }

private:
    void refresh(QAbstractButton* button) {
        const QColor colour = colour_ ? colour_() : button->palette().color(QPalette::ButtonText);
        if (colour == drawn_) return;
        drawn_ = colour;
        button->setIcon(AppIcons::icon(name_, colour));
    }

    QString name_;
    std::function<QColor()> colour_;
    QColor drawn_;
};

}  // namespace

bool AppIcons::has(const QString& name) { return renderer(name) != nullptr; }

static QPixmap drawIconPixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    QSvgRenderer* svg = renderer(name);
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image = pixmapCanvas(QSize(pixels, pixels));
    if (svg) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, pixels, pixels));
        // The set's paths are drawn in black; the colour replaces it and keeps the edges' coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    // Kept by the hundred: without the paint engine the drawing left on the canvas.
    image.setDevicePixelRatio(devicePixelRatio);
    return keptPixmap(image);
}

QPixmap AppIcons::pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    // Cards and rows draw the same few glyphs by the dozen; a pixmap is shared, so keep each one.
    forgetDrawnOnExit();
    auto& drawn = drawnPixmaps();
    const QString key = iconKey(name, colour) + QLatin1Char('|') + QString::number(size) + QLatin1Char('@') +
                        QString::number(devicePixelRatio);
    if (auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    if (drawn.size() >= 1024) drawn.clear();
    return *drawn.insert(key, drawIconPixmap(name, colour, size, devicePixelRatio));
}

QIcon AppIcons::icon(const QString& name, const QColor& colour) {
    if (!has(name)) return {};
    return cachedIcon(iconKey(name, colour), [&] {
        QColor faded = colour;
        faded.setAlphaF(colour.alphaF() * 0.38);
        QIcon icon;
        for (int size : {16, 24, 32, 48}) {
            icon.addPixmap(pixmap(name, colour, size), QIcon::Normal);
            icon.addPixmap(pixmap(name, colour, size), QIcon::Active);
            icon.addPixmap(pixmap(name, faded, size), QIcon::Disabled);
        }
        return icon;
    });
}

QIcon AppIcons::toggleIcon(const QString& name, const QColor& off, const QColor& on) {
    if (!has(name)) return {};
    return cachedIcon(iconKey(name, off, on) + QStringLiteral("|toggle"), [&] {
        QIcon icon;
        for (int size : {16, 24, 32, 48}) {
            for (auto mode : {QIcon::Normal, QIcon::Active}) {
                icon.addPixmap(pixmap(name, off, size), mode, QIcon::Off);
                icon.addPixmap(pixmap(name, on, size), mode, QIcon::On);
            }
        }
        return icon;
    });
}

void AppIcons::attach(QAbstractButton* button, const QString& name, std::function<QColor()> colour,
                      const QString& fallbackText) {
    if (!button) return;
    button->setProperty(kNameProperty, name);
    if (!has(name)) {
        button->setText(fallbackText);
        // The stand-in glyph takes the icon's colour, as the icon would have, on every palette:
        // left to the style it took what the surrounding sheet gave (the page's dark text on a
        // companion game's dark tile, light text on a light bar). A button with a sheet of its
        // own colours its text itself.
        if (colour && (button->styleSheet().isEmpty() || button->property(kFallbackSheetProperty).toString() == button->styleSheet())) {
            const auto paint = [button, colour] {
                const QString sheet = QStringLiteral("color: %1;").arg(colour().name(QColor::HexArgb));
                button->setProperty(kFallbackSheetProperty, sheet);
                if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
            };
            const bool followed = button->property(kFallbackSheetProperty).isValid();
            paint();
            if (!followed) AppTheme::onRestyle(button, paint);
        }
        return;
    }
    button->setText(QString());
    if (auto* old = button->findChild<IconFollower*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    new IconFollower(button, name, std::move(colour));
}

void AppIcons::follow(QObject* owner, const QString& name, std::function<QColor()> colour, std::function<void(const QIcon&)> set) {
    if (!owner || !has(name) || !colour || !set) return;
    auto draw = [name, colour = std::move(colour), set = std::move(set)] { set(icon(name, colour())); };
    draw();
    AppTheme::onRestyle(owner, draw);
}

QString AppIcons::attachedName(const QAbstractButton* button) {
    return button ? button->property(kNameProperty).toString() : QString();
}

}  // namespace tallyhorn
