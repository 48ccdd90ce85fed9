#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>

#include <functional>

class QAbstractButton;
class QObject;

namespace tallyhorn {

// The one icon set of the interface: Material Design icons bundled as SVG resources and drawn
// with Qt Svg in a palette colour. Icons are named as in the set ("eye-outline", "cog").
class AppIcons {
public:
    // Whether the named icon is bundled (the build leaves the set out when it was not fetched).
    static bool has(const QString& name);
    // The icon drawn in `colour`; its disabled form is the same colour at 38 % opacity. A null
    // icon when the set does not hold the name.
    static QIcon icon(const QString& name, const QColor& colour);
    // The icon in `off` while unchecked and `on` while checked (tab and toggle buttons).
    static QIcon toggleIcon(const QString& name, const QColor& off, const QColor& on);
    // The icon drawn at `size` device-independent pixels.
    static QPixmap pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio = 1.0);

    // Gives `button` the named icon in the colour `colour` answers, re-drawn whenever the
    // application restyles (a palette switch). Without the icon the button shows `fallbackText`.
    static void attach(QAbstractButton* button, const QString& name, std::function<QColor()> colour,
                       const QString& fallbackText);
    // Hands `set` the named icon in the colour `colour` answers, now and again after every
    // restyle while `owner` lives: for icons beside a text or on a field's action, which `attach`
    // does not serve. Nothing happens when the set does not hold the name.
    static void follow(QObject* owner, const QString& name, std::function<QColor()> colour, std::function<void(const QIcon&)> set);
    // The name of the icon `attach` gave the button, empty when none (tests).
    static QString attachedName(const QAbstractButton* button);
};

}  // namespace tallyhorn
