/*
 * Checks the theme swatches, the font size slider and the wide layouts switch, first in a bare
 * section and then inside the whole settings screen. A swatch click reaches both the screen state
 * and the PreferenceStore, while a slider move reaches the state alone until "Apply"; on the
 * screen, stored values also travel back into the state. The first fixture builds the section
 * directly on its own state, and the second registers just this section's content and lets
 * SettingsScreen build it. Both put in a memory store after resetting the UI state, and destroy
 * the window before resetting again.
 */
#include "ui/settings/appearance_section.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_rail.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/settings_section.h"
#include "ui/settings/theme_selector.h"
#include "ui/base/app_snackbar.h"
#include "ui/support/ui_test_support.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tallyhorn {
namespace {

using test::processEvents;

// Settings written by a test stay in memory, so that no later test reads them from a file.
inline void useMemoryPreferences() {
    ServiceRegistry::shared().put<PreferenceStore>(std::shared_ptr<PreferenceStore>(PreferenceStore::memory()));
}

ThemeSwatch* swatch(AppearanceSection& section, const QString& id) {
    for (ThemeSwatch* s : section.themeSelector()->swatches())
        if (s->themeId() == id) return s;
    return nullptr;
}

// A list and not a single id, so that two outlined swatches, or none, show up as a failure.
QStringList selectedSwatches(AppearanceSection& section) {
    QStringList out;
    for (ThemeSwatch* s : section.themeSelector()->swatches())
        if (s->isSelected()) out.append(s->themeId());
    return out;
}

class AppearanceSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        useMemoryPreferences();
    }
    void TearDown() override {
        // The window goes while the state and the registry it uses are still there; after that the
        // shared UI state is reset.
        window_.reset();
        processEvents();
        test::resetUiState();
    }
    // The window owns the section, so section_ is valid until the next call replaces window_ or
    // TearDown resets it.
    AppearanceSection* showSection() {
        window_ = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window_.get());
        section_ = new AppearanceSection(state_, window_.get());
        box->addWidget(section_);
        window_->resize(700, 600);
        window_->show();
        processEvents();
        return section_;
    }
    // Null until the key has been written, whereas get() falls back to a default. This tells "not
    // stored" from "stored with the default value".
    static const PrefEntry* stored(const char* key) { return PreferenceStore::to().entry(key); }

    SettingsScreenState state_;
    AppearanceSection* section_ = nullptr;
    std::unique_ptr<QWidget> window_;
};

// Sixteen slider positions from 50% to 200% in steps of 10; the label shows the whole percentage.
TEST_F(AppearanceSectionTest, SliderHasSixteenPositionsFrom50To200Percent) {
    AppearanceSection* section = showSection();
    EXPECT_EQ(section->fontLabel()->text(), QStringLiteral("Font Size: 100%"));
    QSlider* slider = section->slider();
    // Both ends count: (2.0 - 0.5) / 0.1 = 15 steps, hence 16 positions.
    EXPECT_EQ(slider->maximum() - slider->minimum() + 1, 16);
    struct Case {
        int position;
        double scale;
        const char* label;
    };
    // Position p stands for a scale of 0.5 + p / 10, so 7 gives 1.2. positionOf has to lead back
    // to the same position, which would catch a scale such as 1.9, with no exact binary value,
    // being cut down to the step below.
    for (const Case& c : {Case{0, 0.5, "Font Size: 50%"}, Case{1, 0.6, "Font Size: 60%"}, Case{5, 1.0, "Font Size: 100%"},
                          Case{7, 1.2, "Font Size: 120%"}, Case{14, 1.9, "Font Size: 190%"}, Case{15, 2.0, "Font Size: 200%"}}) {
        SCOPED_TRACE(c.position);
        slider->setValue(c.position);
        EXPECT_DOUBLE_EQ(state_.fontScale.value(), c.scale);
        EXPECT_EQ(section->fontLabel()->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(AppearanceSection::positionOf(c.scale), c.position);
    }
    // A scale set from elsewhere moves the slider; one off the grid lands on the nearest step.
    state_.fontScale.set(1.33);
    // (1.33 - 0.5) / 0.1 = 8.3, so the slider goes to 8, which alone would mean 130%. The label
    // still says 133%: moving the slider from here must not write the rounded value back into the
    // state.
    EXPECT_EQ(slider->value(), 8);
    EXPECT_EQ(section->fontLabel()->text(), QStringLiteral("Font Size: 133%"));
    state_.fontScale.set(3.0);
    // 3.0 would be position 25 and is held at the last one, 15.
    EXPECT_EQ(slider->value(), 15);
}

// The slider alone changes neither the stored setting nor the text size; "Apply" stores it.
TEST_F(AppearanceSectionTest, SliderChangesNothingUntilApply) {
    AppearanceSection* section = showSection();
    // Position 10 is 0.5 + 1.0 = 1.5, the value expected in the store after the click below.
    section->slider()->setValue(10);
    processEvents();
    EXPECT_EQ(stored("fontSizeMultiplier"), nullptr);
    EXPECT_DOUBLE_EQ(TextStyle::scale(), 1.0);
    EXPECT_DOUBLE_EQ(PreferenceStore::to().get(Prefs::fontSizeMultiplier), 1.0);
    section->applyButton()->click();
    processEvents();
    EXPECT_DOUBLE_EQ(PreferenceStore::to().get(Prefs::fontSizeMultiplier), 1.5);
}

TEST_F(AppearanceSectionTest, TappingTheSelectedSwatchStoresAndRedrawsNothing) {
    AppearanceSection* section = showSection();
    ThemeSelector* selector = section->themeSelector();
    EXPECT_EQ(selectedSwatches(*section), QStringList{"standard_dark"});
    swatch(*section, "standard_dark")->click();
    processEvents();
    // The same selector object as before the click shows that the section was not rebuilt, and the
    // missing entry that nothing was written.
    EXPECT_EQ(section->themeSelector(), selector);
    EXPECT_EQ(stored("theme"), nullptr);
}

TEST_F(AppearanceSectionTest, TappingCreamSwitchesStoresAndOutlinesIt) {
    AppearanceSection* section = showSection();
    swatch(*section, "cream")->click();
    processEvents();
    EXPECT_EQ(AppColors::currentThemeName(), QStringLiteral("cream"));
    EXPECT_EQ(PreferenceStore::to().get(Prefs::theme), QStringLiteral("cream"));
    EXPECT_EQ(state_.selectedThemeId.value(), QStringLiteral("cream"));
    EXPECT_EQ(selectedSwatches(*section), QStringList{"cream"});
}

// A stored id that names no theme outlines no swatch; its colours are those of "standard_dark".
TEST_F(AppearanceSectionTest, UnknownThemeIdOutlinesNothing) {
    state_.selectedThemeId.set(QStringLiteral("neon"));
    AppearanceSection* section = showSection();
    EXPECT_TRUE(selectedSwatches(*section).isEmpty());
    EXPECT_EQ(ThemeSelector::themeColors(QStringLiteral("neon")), ThemeSelector::themeColors(QStringLiteral("standard_dark")));
    swatch(*section, "matrix")->click();
    processEvents();
    EXPECT_EQ(selectedSwatches(*section), QStringList{"matrix"});
}

// The swatches follow the theme table's order, labels and first and last stripe colours.
TEST_F(AppearanceSectionTest, SwatchesInTableOrderWithTheirColours) {
    AppearanceSection* section = showSection();
    struct Row {
        const char* id;
        const char* label;
        QRgb first;
        QRgb last;
    };
    // The colours carry alpha in the top byte, as QRgb does, because rgba() below returns it too.
    const Row rows[] = {{"standard_dark", "Dark", 0xFF121212, 0xFF222222}, {"cream", "Cream", 0xFFF1E3D3, 0xFFF2D0A9},
                        {"ocean", "Ocean", 0xFF0A1419, 0xFF2A3A45},        {"berry", "Berry", 0xFF2A1A2A, 0xFF4A3A4A},
                        {"brick", "Brick", 0xFF2A1A1A, 0xFF4A2A2A},        {"forest", "Forest", 0xFF1A2A1A, 0xFF3A4A3A},
                        {"cyberpunk", "Cyberpunk", 0xFF0A0A1A, 0xFF818A8E}, {"matrix", "Matrix", 0xFF000000, 0xFF00FF00}};
    const auto swatches = section->themeSelector()->swatches();
    // A fatal check, since the loop indexes rows by the number of swatches.
    ASSERT_EQ(swatches.size(), std::size(rows));
    // The palette check compares addresses: the first row is "standard_dark" itself, and each
    // later id must yield another palette, which an id falling back to that default would not.
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(swatches[i]->themeId(), QString::fromLatin1(rows[i].id));
        EXPECT_EQ(swatches[i]->text(), QString::fromLatin1(rows[i].label));
        EXPECT_EQ(swatches[i]->colours().front().rgba(), rows[i].first);
        EXPECT_EQ(swatches[i]->colours().back().rgba(), rows[i].last);
        // Each id switches to its own palette by name.
        EXPECT_EQ(&AppColors::paletteNamed(swatches[i]->themeId()) == &AppColors::paletteNamed(QStringLiteral("standard_dark")),
                  i == 0);
    }
    // The swatches flow in rows inside a narrow column instead of being clipped.
    window_->resize(300, 600);
    processEvents();
    // At 300 pixels the eight swatches no longer fit in one row, so the last lies below the first.
    EXPECT_GT(swatches.back()->y(), swatches.front()->y());
    EXPECT_LE(swatches.back()->geometry().right(), section->width());
}

// At a large text size each swatch widens for its name, so that "Cyberpunk" is never cut.
TEST_F(AppearanceSectionTest, SwatchNamesStayWholeAtLargeText) {
    // The scale is set first so that the swatches are built with the large font.
    TextStyle::setScale(1.6);
    AppearanceSection* section = showSection();
    window_->resize(700, 1000);
    processEvents(20);
    QWidget* host = section->findChild<QWidget*>(QStringLiteral("themeSwatches"));
    ASSERT_NE(host, nullptr);
    for (ThemeSwatch* s : section->themeSelector()->swatches()) {
        SCOPED_TRACE(s->text().toStdString());
        // The 8 pixels taken off keep some space beside the name, so a swatch exactly as wide as
        // its text fails.
        EXPECT_GT(s->width() - 8, s->fontMetrics().horizontalAdvance(s->text()));
        EXPECT_LE(s->geometry().bottom(), host->height()) << "a second row of swatches is cut";
    }
    test::saveShot(window_.get(), QStringLiteral("theme_swatches_160"));
}

// Within the settings screen: the stored theme and scale are loaded once shown, the scale
// follows the stored setting, and the wide-layouts switch turns the rail into the column at once.
class AppearanceOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        useMemoryPreferences();
        saved_ = SettingsContent::shared();
        // Emptied so that the screen has just the appearance content registered next and does not
        // build sections that were registered earlier.
        SettingsContent::shared() = SettingsContent{};
        registerAppearanceSettings();
    }
    void TearDown() override {
        window_.reset();
        processEvents();
        SettingsContent::shared() = saved_;
        test::resetUiState();
    }
    SettingsScreen* show(int width) {
        window_ = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window_.get());
        box->setContentsMargins(0, 0, 0, 0);
        auto* screen = new SettingsScreen(window_.get());
        box->addWidget(screen);
        window_->resize(width, 800);
        window_->show();
        processEvents(20);
        return screen;
    }
    static AppearanceSection* appearance(SettingsScreen* screen) {
        // A section being replaced can still be a child of the screen for a while, marked with the
        // "gone" property. A section without that property gives an invalid QVariant, whose toBool
        // is false, so it counts as current.
        for (auto* a : screen->findChildren<AppearanceSection*>())
            if (!a->property("gone").toBool()) return a;
        return nullptr;
    }
    SettingsContent saved_;
    std::unique_ptr<QWidget> window_;
};

TEST_F(AppearanceOnScreenTest, LoadsStoredThemeAndScaleAndFollowsTheScaleSetting) {
    // Both writes are finished before the screen exists, so it has to load them and cannot merely
    // react to a change.
    test::waitFor(PreferenceStore::to().set(Prefs::theme, QStringLiteral("ocean")));
    test::waitFor(PreferenceStore::to().set(Prefs::fontSizeMultiplier, 1.2));
    SettingsScreen* screen = show(800);
    processEvents();
    EXPECT_EQ(screen->state().selectedThemeId.value(), QStringLiteral("ocean"));
    EXPECT_DOUBLE_EQ(screen->state().fontScale.value(), 1.2);
    AppearanceSection* section = appearance(screen);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(selectedSwatches(*section), QStringList{"ocean"});
    EXPECT_EQ(section->fontLabel()->text(), QStringLiteral("Font Size: 120%"));

    // An unapplied slider value is replaced when the stored setting changes.
    section->slider()->setValue(0);
    // The slider has put 0.5 into the state without storing it; the new stored 1.4 must win.
    test::waitFor(PreferenceStore::to().set(Prefs::fontSizeMultiplier, 1.4));
    processEvents();
    EXPECT_DOUBLE_EQ(screen->state().fontScale.value(), 1.4);
    EXPECT_EQ(section->fontLabel()->text(), QStringLiteral("Font Size: 140%"));
}

TEST_F(AppearanceOnScreenTest, TurningWideLayoutsOffTurnsTheRailIntoTheColumnAtOnce) {
    SettingsScreen* screen = show(1200);
    ASSERT_NE(screen->railLayout(), nullptr);
    screen->railController()->select(QStringLiteral("Appearance"));
    processEvents();
    AppearanceSection* section = appearance(screen);
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->wideLayoutsSwitch()->isChecked());
    section->wideLayoutsSwitch()->click();
    // No events are processed between the click and these checks: the layout has to change within
    // the click itself. The old section pointer is not used from here on, as its rail is gone.
    EXPECT_FALSE(WideLayoutPreference::enabled());
    EXPECT_EQ(screen->railLayout(), nullptr);
    ASSERT_NE(screen->column(), nullptr);
    processEvents();
    EXPECT_FALSE(PreferenceStore::to().get(Prefs::wideLayoutsEnabled));
    section = nullptr;
    // The loop keeps the last match, taken from the column alone and so not from what is left of
    // the rail.
    for (auto* a : screen->column()->findChildren<AppearanceSection*>()) section = a;
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->wideLayoutsSwitch()->isChecked());
    section->wideLayoutsSwitch()->click();
    EXPECT_NE(screen->railLayout(), nullptr);
}

}  // namespace
}  // namespace tallyhorn
