#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tallyhorn {

// The active colour palette of the whole interface. Eight named palettes exist; switching makes a
// new, completely filled palette object and only then makes it active, so a reader sees either
// the old or the new palette, never a mixture.
class AppColors {
public:
    // The 34 colours of a palette, in their fixed order.
    enum Field : int {
        primaryBackgroundField, secondaryBackgroundField, cardBackgroundField, cardBorderField,
        secondaryCardBackgroundField, secondaryCardBorderField, primaryTextField, secondaryTextField,
        darkTextField, listItemBackgroundField, listItemBorderField, modalBackgroundField, grayField,
        darkBackgroundField, dropdownBackgroundField, rosterEditorBackgroundField, errorBackgroundField,
        errorTextField, pointsBackgroundField, pointsBackgroundAltField, tooltipBackgroundField,
        tooltipBorderField, tooltipTextField, shadowColorField, lightShadowColorField,
        chipBackgroundField, accentColorField, opponentTurnStratagemField, eitherPlayerStratagemField,
        yourTurnStratagemField, mutedTextField, primaryTextWithOpacity30Field,
        primaryTextWithOpacity10Field, secondaryTextWithOpacity30Field, fieldCount
    };
    using Palette = std::array<std::uint32_t, fieldCount>;

    static QColor primaryBackground() { return get(primaryBackgroundField); }
    static QColor secondaryBackground() { return get(secondaryBackgroundField); }
    static QColor cardBackground() { return get(cardBackgroundField); }
    static QColor cardBorder() { return get(cardBorderField); }
    static QColor secondaryCardBackground() { return get(secondaryCardBackgroundField); }
    static QColor secondaryCardBorder() { return get(secondaryCardBorderField); }
    static QColor primaryText() { return get(primaryTextField); }
    static QColor secondaryText() { return get(secondaryTextField); }
    static QColor darkText() { return get(darkTextField); }
    static QColor listItemBackground() { return get(listItemBackgroundField); }
    static QColor listItemBorder() { return get(listItemBorderField); }
    static QColor modalBackground() { return get(modalBackgroundField); }
    static QColor gray() { return get(grayField); }
    static QColor darkBackground() { return get(darkBackgroundField); }
    static QColor dropdownBackground() { return get(dropdownBackgroundField); }
    static QColor rosterEditorBackground() { return get(rosterEditorBackgroundField); }
    static QColor errorBackground() { return get(errorBackgroundField); }
    static QColor errorText() { return get(errorTextField); }
    static QColor pointsBackground() { return get(pointsBackgroundField); }
    static QColor pointsBackgroundAlt() { return get(pointsBackgroundAltField); }
    static QColor tooltipBackground() { return get(tooltipBackgroundField); }
    static QColor tooltipBorder() { return get(tooltipBorderField); }
    static QColor tooltipText() { return get(tooltipTextField); }
    static QColor shadowColor() { return get(shadowColorField); }
    static QColor lightShadowColor() { return get(lightShadowColorField); }
    static QColor chipBackground() { return get(chipBackgroundField); }
    static QColor accentColor() { return get(accentColorField); }
    static QColor opponentTurnStratagem() { return get(opponentTurnStratagemField); }
    static QColor eitherPlayerStratagem() { return get(eitherPlayerStratagemField); }
    static QColor yourTurnStratagem() { return get(yourTurnStratagemField); }
    static QColor mutedText() { return get(mutedTextField); }
    static QColor primaryTextWithOpacity30() { return get(primaryTextWithOpacity30Field); }
    static QColor primaryTextWithOpacity10() { return get(primaryTextWithOpacity10Field); }
    static QColor secondaryTextWithOpacity30() { return get(secondaryTextWithOpacity30Field); }
    // Match results share the stratagem colours.
    static QColor winColor() { return eitherPlayerStratagem(); }
    static QColor lossColor() { return opponentTurnStratagem(); }

    // The colour of a field as 0xAARRGGBB.
    static std::uint32_t argb(Field field);
    static QColor get(Field field);

    // The name of the active palette.
    static QString currentThemeName();
    static bool isLight() { return currentThemeName() == QStringLiteral("cream"); }

    static void setDarkTheme();
    static void setCreamTheme();
    static void setMatrixTheme();
    static void setCyberpunkTheme();
    static void setForestTheme();
    static void setBrickTheme();
    static void setBerryTheme();
    static void setOceanTheme();

    // Switches to the named palette (unknown names give standard dark) and stores the name, as
    // given, in the "theme" setting without waiting for the write.
    static void applyTheme(const QString& themeName);
    // Switches to the palette the "theme" setting names; writes nothing.
    static void loadSavedTheme();

    // Called after every switch (the application root restyles the interface).
    static void setOnThemeChanged(std::function<void()> callback);

    // The palettes' names in display order.
    static const std::array<const char*, 8>& themeNames();
    // A palette by name without activating it (unknown names give standard dark).
    static const Palette& paletteNamed(const QString& name);

    // Back to the state before any switch (tests).
    static void resetForTests();

private:
    static void activate(const char* name);
};

}  // namespace tallyhorn
