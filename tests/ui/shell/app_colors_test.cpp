#include "ui/support/ui_test_support.h"

#include "app/base/service_registry.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/base/page.h"

#include <QtGui/QImage>
#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

class AppColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        // A store of its own: without one, the preferences are read from the application-data
        // directory the suites before this one left, with whatever theme they saved there.
        ServiceRegistry::shared().put(std::shared_ptr<PreferenceStore>(PreferenceStore::memory()));
    }
    void TearDown() override { resetUiState(); }
};

std::uint32_t withAlpha(std::uint32_t argb, std::uint32_t alpha) { return (argb & 0x00FFFFFFu) | (alpha << 24); }

TEST_F(AppColorsTest, BeforeAnySwitchThePaletteIsStandardDark) {
    EXPECT_EQ(AppColors::argb(AppColors::primaryBackgroundField), 0xFF121212u);
    EXPECT_EQ(AppColors::currentThemeName(), "standard_dark");
}

TEST_F(AppColorsTest, DerivedColoursFollowTheirBaseInEveryPalette) {
    for (const char* name : AppColors::themeNames()) {
        const auto& p = AppColors::paletteNamed(QString::fromLatin1(name));
        SCOPED_TRACE(name);
        EXPECT_EQ(p[AppColors::primaryTextWithOpacity30Field], withAlpha(p[AppColors::primaryTextField], 0x4D));
        EXPECT_EQ(p[AppColors::primaryTextWithOpacity10Field], withAlpha(p[AppColors::primaryTextField], 0x1A));
        EXPECT_EQ(p[AppColors::secondaryTextWithOpacity30Field], withAlpha(p[AppColors::secondaryTextField], 0x4D));
        const std::string n = name;
        const std::uint32_t base = n == "cream" ? 0xFF1A1A1A : (n == "standard_dark" || n == "matrix") ? 0xFF000000 : p[AppColors::primaryBackgroundField];
        EXPECT_EQ(p[AppColors::shadowColorField], withAlpha(base, n == "cream" ? 0x33 : 0x4D));
        EXPECT_EQ(p[AppColors::lightShadowColorField], withAlpha(base, n == "cream" ? 0x1A : 0x33));
    }
    AppColors::setCreamTheme();
    EXPECT_EQ(AppColors::argb(AppColors::primaryTextWithOpacity30Field), 0x4D1A1A1Au);
    EXPECT_EQ(AppColors::argb(AppColors::shadowColorField), 0x331A1A1Au);
    EXPECT_EQ(AppColors::winColor(), AppColors::eitherPlayerStratagem());
    EXPECT_EQ(AppColors::winColor().rgba(), 0xFF3B9A76u);
}

TEST_F(AppColorsTest, ApplyThemeMatchesNamesExactlyAndStoresWhatItWasGiven) {
    struct Case {
        const char* given;
        const char* active;
    };
    for (const Case& c : {Case{"ocean", "ocean"}, Case{"Ocean", "standard_dark"}, Case{"cream", "cream"}, Case{"nonsense", "standard_dark"},
                          Case{"matrix", "matrix"}}) {
        AppColors::applyTheme(QString::fromLatin1(c.given));
        EXPECT_EQ(AppColors::currentThemeName(), c.active) << c.given;
        EXPECT_EQ(PreferenceStore::to().get(Prefs::theme), c.given);
    }
}

TEST_F(AppColorsTest, LoadSavedThemeReadsThePreferenceAndWritesNothing) {
    AppColors::setBrickTheme();
    AppColors::loadSavedTheme();
    EXPECT_EQ(AppColors::currentThemeName(), "standard_dark");
    EXPECT_EQ(PreferenceStore::to().entry("theme"), nullptr);
    PreferenceStore::to().set(Prefs::theme, QStringLiteral("forest")).detach();
    AppColors::loadSavedTheme();
    EXPECT_EQ(AppColors::currentThemeName(), "forest");
}

class ThemeSwitchTest : public ShellFixture {};

QRgb pixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixel(at); }

TEST_F(ThemeSwitchTest, SwitchingThePaletteRecoloursOpenPagesAtOnce) {
    tab(1)->pushNamed(QStringLiteral("/about")).detach();
    processEvents();
    QWidget* page = tab(1)->topPage();
    ASSERT_NE(page, nullptr);
    const QPoint inside(page->width() / 2, page->height() - 10);
    EXPECT_EQ(pixelOf(page, inside), AppColors::paletteNamed("standard_dark")[AppColors::primaryBackgroundField]);
    auto* title = page->findChild<QLabel*>(QStringLiteral("pageTitle"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText).rgba(), 0xFFF5F5F5u);

    AppColors::applyTheme(QStringLiteral("cream"));
    processEvents();
    EXPECT_EQ(pixelOf(page, inside), 0xFFF1E3D3u) << "the open page takes the cream background";
    EXPECT_EQ(title->palette().color(QPalette::WindowText).rgba(), 0xFF1A1A1Au);
    // The rail's selected entry follows as well.
    auto* rail = shell()->findChild<QWidget*>(QStringLiteral("navigationRail"));
    EXPECT_EQ(pixelOf(rail, QPoint(2, rail->height() - 2)), 0xFFF5E8D8u);

    // A preference change from elsewhere (sync) goes through the same switch.
    AppColors::applyTheme(QStringLiteral("ocean"));
    processEvents();
    EXPECT_EQ(pixelOf(page, inside), 0xFF0A1419u);
}

TEST_F(ThemeSwitchTest, TheFontSizeSettingRescalesOpenPages) {
    // The scale source is read when the root is made; make a new root with one.
    auto cell = std::make_unique<RxValueCell<double>>(1.0);
    window_.reset();
    processEvents();
    AppRoot::setFontSizeSource([c = cell.get()] { return c; });
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    root_ = new AppRoot(window_.get());
    layout->addWidget(root_);
    window_->resize(1280, 720);
    window_->show();
    processEvents();
    tab(1)->pushNamed(QStringLiteral("/about")).detach();
    auto* title = tab(1)->topPage()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    EXPECT_EQ(title->font().pixelSize(), 18);
    cell->set(1.3);
    processEvents();
    EXPECT_EQ(title->font().pixelSize(), 23);
    window_.reset();
    AppRoot::setFontSizeSource({});
}

// Widgets that screens gave fonts of their own, made at the scale of the moment rather than
// registered with the text style (a bold copy of the application font, a heading font, a look's
// own type), take the new scale at once, and come back to their sizes exactly.
TEST_F(ThemeSwitchTest, OwnFontsOfOpenScreensFollowTheTextScale) {
    auto* bold = new QLabel(QStringLiteral("Bold"), window_.get());
    QFont f = bold->font();
    f.setBold(true);
    bold->setFont(f);
    auto* heading = new QLabel(QStringLiteral("Heading"), window_.get());
    heading->setFont(TextStyle::font(20, QFont::DemiBold));
    auto* points = new QLabel(QStringLiteral("Points"), window_.get());
    QFont p = points->font();
    p.setPointSizeF(12);
    points->setFont(p);
    auto* registered = new QLabel(QStringLiteral("Registered"), window_.get());
    TextStyle::apply(registered, 16);
    auto* inherits = new QLabel(QStringLiteral("Inherits"), bold);
    // A size set by the widget's own style sheet stays the sheet's.
    auto* sheet = new QLabel(QStringLiteral("Sheet"), window_.get());
    sheet->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; }"));
    sheet->ensurePolished();
    const auto sizes = [&] {
        return std::vector<double>{double(bold->font().pixelSize()),       double(heading->font().pixelSize()),
                                   points->font().pointSizeF(),             double(registered->font().pixelSize()),
                                   double(inherits->font().pixelSize()),    double(sheet->font().pixelSize())};
    };
    const std::vector<double> before = sizes();
    ASSERT_EQ(before, (std::vector<double>{14, 20, 12, 16, 14, 10}));
    struct Case {
        double scale;
        std::vector<double> expected;
    };
    const Case cases[] = {{1.5, {21, 30, 18, 24, 21, 10}}, {0.8, {11, 16, 9.6, 13, 11, 10}}, {1.6, {22, 32, 19.2, 26, 22, 10}}, {1.0, before}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        TextStyle::setScale(c.scale);
        const std::vector<double> got = sizes();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
        EXPECT_TRUE(bold->font().bold());
        EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    }
}

// A page registers hundreds of chips and tiles for the switch: each registration looks at the
// ones before it only now and then, and a switch still reaches every widget alive and none gone.
TEST_F(ThemeSwitchTest, RegisteringAPagesWidgetsStaysLinearAndASwitchStillReachesEveryOne) {
    constexpr int kWidgets = 3000;
    QWidget page;
    std::vector<QWidget*> widgets;
    std::vector<int> restyled(kWidgets, 0);
    std::vector<int> dropped(kWidgets, 0);
    const auto visitsBefore = AppTheme::registrationVisits();
    for (int i = 0; i < kWidgets; ++i) {
        auto* w = new QWidget(&page);
        widgets.push_back(w);
        AppTheme::onRestyle(w, [&restyled, i] { ++restyled[i]; });
        AppTheme::beforeRestyle(w, [&dropped, i] { ++dropped[i]; });
        // Widgets of a page let go meanwhile (a tile closed, a chip made again).
        if (i % 3 == 2) {
            delete w;
            widgets.back() = nullptr;
        }
    }
    const auto visits = AppTheme::registrationVisits() - visitsBefore;
    EXPECT_LE(visits, std::uint64_t(8 * kWidgets)) << "registrations look at the earlier ones about once each, not once per registration";
    for (const char* theme : {"cream", "standard_dark"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
    }
    // The drops run before each touch of the widgets (a switch touches them more than once).
    ASSERT_GE(dropped[0], 2);
    for (int i = 0; i < kWidgets; ++i) {
        ASSERT_EQ(restyled[i], widgets[i] ? 2 : 0) << "widget " << i;
        ASSERT_EQ(dropped[i], widgets[i] ? dropped[0] : 0) << "widget " << i;
    }
    // A widget registered after a switch is reached by the next one too.
    int late = 0;
    AppTheme::onRestyle(widgets[0], [&late] { ++late; });
    AppColors::applyTheme(QStringLiteral("ocean"));
    processEvents();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(restyled[0], 3);
}

}  // namespace
}  // namespace tallyhorn::test
