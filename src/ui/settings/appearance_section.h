#pragma once

#include <QtWidgets/QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tallyhorn {

class SettingsScreenState;
class ThemeSelector;

// The content of the settings' "Appearance" section: the text scale with its "Apply" button,
// the wide-layouts switch and the theme selector.
class AppearanceSection : public QWidget {
    Q_OBJECT
public:
    AppearanceSection(SettingsScreenState& state, QWidget* parent = nullptr);

    // The slider's positions: 0.5 to 2.0 in steps of 0.1.
    static constexpr int sliderSteps = 15;
    static double scaleAt(int position) { return (5 + position) / 10.0; }
    static int positionOf(double scale);
    // "Font Size: " and the scale as a whole percentage.
    static QString fontSizeLabel(double scale);

    // Applies a theme chosen in the selector (nothing when it is the selected one).
    void handleThemeChange(const QString& themeId);

    QSlider* slider() const { return slider_; }
    QLabel* fontLabel() const { return fontLabel_; }
    QPushButton* applyButton() const { return apply_; }
    QAbstractButton* wideLayoutsSwitch() const { return wideSwitch_; }
    ThemeSelector* themeSelector() const { return selector_; }

private:
    void showFontScale();
    void rebuildSelector();

    SettingsScreenState& state_;
    QLabel* fontLabel_;
    QSlider* slider_;
    QPushButton* apply_;
    QAbstractButton* wideSwitch_;
    QWidget* selectorHost_;
    QVBoxLayout* selectorBox_;
    ThemeSelector* selector_ = nullptr;
};

// Gives the settings screen its "Appearance" section.
void registerAppearanceSettings();

// Makes every shown screen choose its layout again (after the wide-layouts switch changed).
void relayoutAllScreens();

}  // namespace tallyhorn
