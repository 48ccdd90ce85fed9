#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <vector>

namespace tallyhorn {

// One colour theme the user can pick: its id, its label and the three colours of its swatch
// (the swatch's own colours, not the palette's).
struct ThemeChoice {
    QString id;
    QString label;
    std::array<QColor, 3> colours;
};

// One theme's swatch: three colour stripes over the label, outlined when selected.
class ThemeSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ThemeSwatch(const ThemeChoice& choice, bool selected, QWidget* parent = nullptr);
    const QString& themeId() const { return id_; }
    bool isSelected() const { return selected_; }
    const std::array<QColor, 3>& colours() const { return colours_; }
    QSize sizeHint() const override;
    // Where the name is drawn, with its text: {"rect": QRect, "text": QString}.
    Q_INVOKABLE QVariantList drawnTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF innerRect() const;
    QRectF labelRect() const;

    QString id_;
    std::array<QColor, 3> colours_;
    bool selected_;
};

// The theme picker of the settings: "Theme", one swatch per theme in a wrapping row, and a
// line of help. Tapping a swatch calls the callback with its id.
class ThemeSelector : public QWidget {
    Q_OBJECT
public:
    ThemeSelector(const QString& selectedThemeId, std::function<void(const QString&)> onThemeChanged,
                  QWidget* parent = nullptr);

    // The eight themes in the order of their swatches.
    static const std::vector<ThemeChoice>& themes();
    // The swatch colours of `themeId`; other ids get those of "standard_dark".
    static std::array<QColor, 3> themeColors(const QString& themeId);

    const QString& selectedThemeId() const { return selected_; }
    std::vector<ThemeSwatch*> swatches() const { return swatches_; }

private:
    QString selected_;
    std::function<void(const QString&)> onThemeChanged_;
    std::vector<ThemeSwatch*> swatches_;
};

}  // namespace tallyhorn
