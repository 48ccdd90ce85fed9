// The look in every palette, measured rather than eyeballed: the contrast of every text role,
// icon, check mark and focus ring over the surface it is drawn on, and, from real drawn pixels,
// that ticks and focus rings stand out and that popups, menus and scroll bars take the window's
// colours. The WCAG figures: 4.5:1 for body text, 3:1 for large text and graphics.
#include "ui/support/ui_test_support.h"

#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"

#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <functional>
#include <map>

namespace tallyhorn::test {
namespace {

// The palette is found with at(), so a theme name without an entry here throws and fails the test
// instead of measuring the previous palette again. The colours are set first, then applied, and
// then pending events are run so that open widgets can take them up before anything is grabbed.
void activate(const char* name) {
    static const std::map<std::string, void (*)()> setters = {
        {"standard_dark", &AppColors::setDarkTheme}, {"cream", &AppColors::setCreamTheme},
        {"matrix", &AppColors::setMatrixTheme},      {"cyberpunk", &AppColors::setCyberpunkTheme},
        {"forest", &AppColors::setForestTheme},      {"brick", &AppColors::setBrickTheme},
        {"berry", &AppColors::setBerryTheme},        {"ocean", &AppColors::setOceanTheme}};
    setters.at(name)();
    AppTheme::apply();
    processEvents();
}

// The colour that covers most of the image.
QColor commonColour(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // Starting at -1 lets the first colour win at once. On a tie the lower QRgb value stays,
    // because the map is walked in ascending order and only a larger count replaces the best. An
    // image without pixels gives black.
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            best = rgb;
            most = n;
        }
    return QColor::fromRgb(best);
}

// Pixels that changed between two drawings of the same place and stand out from what was there
// before by at least `ratio`.
int standingOut(const QImage& before, const QImage& after, double ratio) {
    int n = 0;
    // Only the area both pictures share is compared, so a control that changed its size between
    // the two grabs does not cause reads outside the smaller one.
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const QColor a = QColor::fromRgb(before.pixel(x, y)), b = QColor::fromRgb(after.pixel(x, y));
            if (a != b && AppTheme::contrast(b, a) >= ratio) ++n;
        }
    return n;
}

class AppThemeTest : public ::testing::Test {
protected:
    void SetUp() override { resetUiState(); }
    // The window goes first, then the dark palette is put back. The colours are process-wide, so
    // without this the last palette of one test would still be in force in the next.
    void TearDown() override {
        host_.reset();
        AppColors::setDarkTheme();
        AppTheme::apply();
        resetUiState();
    }

    // A shown, active dialog-coloured window to draw controls in.
    QWidget* host() {
        // A second call builds the new dialog and then destroys the old one with all its child
        // controls, so pointers taken from an earlier host() must not be used afterwards.
        host_ = std::make_unique<QDialog>();
        host_->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())));
        host_->resize(360, 240);
        host_->show();
        // A widget only reports hasFocus() while its window is the active one, and the focus ring
        // test depends on that.
        QApplication::setActiveWindow(host_.get());
        processEvents();
        return host_.get();
    }
    // Grabs from the parent with a margin of 3 pixels on each side, so that a ring drawn outside
    // the control's own edge is in the picture: a control of 100 by 24 gives 106 by 30. Converting
    // to RGB32 drops the alpha channel, so later comparisons see colour alone. The widget must
    // have a parent.
    QImage around(QWidget* w) {
        processEvents();
        return w->parentWidget()->grab(w->geometry().adjusted(-3, -3, 3, 3)).toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<QDialog> host_;
};

TEST_F(AppThemeTest, EveryRoleReachesItsContrastInEveryPalette) {
    for (const char* name : AppColors::themeNames()) {
        activate(name);
        for (const auto& p : AppTheme::pairings()) {
            const double ratio = AppTheme::contrast(p.foreground, p.background);
            const double needed = AppTheme::requiredRatio(p.kind);
            if (p.designFixed) {
                // Kept as designed; reported so that a palette change can be judged.
                if (ratio < needed) std::printf("[ below    ] %s / %s: %.2f\n", name, p.role, ratio);
                continue;
            }
            EXPECT_GE(ratio, needed) << name << ": " << p.role << " " << AppTheme::css(p.foreground).toStdString() << " on "
                                     << AppTheme::css(p.background).toStdString();
        }
    }
}

TEST_F(AppThemeTest, ReadableMovesAColourOnlyAsFarAsNeeded) {
    // The grey starts at about 3.5:1 on the dark surface and 3.8:1 on the light one, both short of
    // 4.5:1, so it has to move in either case.
    const QColor grey(0x75, 0x75, 0x75), dark(0x22, 0x22, 0x22), light(0xF5, 0xE8, 0xD8);
    // These are the two ends of the WCAG scale: white on black is (1 + 0.05) / (0 + 0.05) = 21,
    // and a colour on itself is 1.
    EXPECT_NEAR(AppTheme::contrast(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(AppTheme::contrast(grey, grey), 1.0, 0.001);
    const QColor lifted = AppTheme::readable(grey, dark);
    EXPECT_GE(AppTheme::contrast(lifted, dark), 4.5);
    // The upper bound catches a jump straight to white, which would meet the 4.5 above but come to
    // about 16:1 on this dark grey.
    EXPECT_LT(AppTheme::contrast(lifted, dark), 4.7) << "moved further than needed";
    EXPECT_GT(lifted.lightness(), grey.lightness()) << "towards white on a dark surface";
    EXPECT_LT(AppTheme::readable(grey, light).lightness(), grey.lightness()) << "towards black on a light surface";
    EXPECT_EQ(AppTheme::readable(Qt::white, dark), QColor(Qt::white)) << "a readable colour stays";
}

TEST_F(AppThemeTest, TicksAndFocusRingsStandOutInEveryPalette) {
    for (const char* name : AppColors::themeNames()) {
        SCOPED_TRACE(name);
        activate(name);
        QWidget* window = host();
        auto* check = new QCheckBox(QStringLiteral("Warlord"), window);
        check->move(20, 20);
        check->adjustSize();
        check->show();
        // The box is pictured unchecked and then checked at the same place, so the pixels that
        // differ are those of the checked state and no position of the tick has to be known.
        const QImage empty = around(check);
        check->setChecked(true);
        const QImage ticked = around(check);
        EXPECT_GE(standingOut(empty, ticked, 3.0), 6) << "the tick is hard to tell from an empty box";

        // Each kind of focusable control shows a ring when it takes the focus from the keyboard.
        std::vector<QWidget*> controls;
        controls.push_back(check);
        auto* push = new QPushButton(QStringLiteral("Save"), window);
        auto* flat = new QPushButton(QStringLiteral("Cancel"), window);
        flat->setFlat(true);
        flat->setProperty("flat", true);
        auto* tool = new QToolButton(window);
        tool->setIcon(AppIcons::icon(QStringLiteral("plus"), AppColors::primaryText()));
        tool->setText(QStringLiteral("+"));
        auto* field = new QLineEdit(window);
        auto* combo = new QComboBox(window);
        combo->addItems({QStringLiteral("Points"), QStringLiteral("Name")});
        int y = 60;
        for (QWidget* w : std::initializer_list<QWidget*>{push, flat, tool, field, combo}) {
            w->setFocusPolicy(Qt::StrongFocus);
            w->move(20, y);
            w->adjustSize();
            w->show();
            // The gap of 8 pixels is wider than the 3-pixel margin that around() adds, which keeps
            // the neighbouring control out of the picture.
            y += w->height() + 8;
            controls.push_back(w);
        }
        // Holds the focus while a control is pictured without it, and stands off to the right,
        // clear of the column of controls.
        auto* parking = new QPushButton(QStringLiteral("elsewhere"), window);
        parking->move(220, 20);
        parking->show();
        for (QWidget* w : controls) {
            SCOPED_TRACE(w->metaObject()->className());
            parking->setFocus(Qt::TabFocusReason);
            // Polishing again makes the style evaluate its rules afresh for this control. It
            // happens before the first picture, because a change of look between the two pictures
            // would be counted as part of the ring.
            w->style()->unpolish(w);
            w->style()->polish(w);
            const QImage unfocused = around(w);
            w->setFocus(Qt::TabFocusReason);
            processEvents();
            // Stops here if the focus did not arrive, since the two pictures would then show the
            // same state and the count below would blame the ring.
            ASSERT_TRUE(w->hasFocus());
            const QImage focused = around(w);
            // A ring one pixel thick changes about twice the control's width along the top and
            // bottom edges alone, so a control 80 wide yields around 160 pixels and needs 80. A
            // few stray pixels do not pass.
            EXPECT_GE(standingOut(unfocused, focused, 3.0), w->width()) << "no visible focus ring";
        }
        // Closes the window before the next palette is activated; the controls are its children
        // and go with it.
        host_.reset();
    }
}

TEST_F(AppThemeTest, PopupsMenusAndScrollBarsTakeTheWindowsColours) {
    for (const char* name : {"standard_dark", "cream", "cyberpunk"}) {
        SCOPED_TRACE(name);
        activate(name);
        QWidget* window = host();
        auto* combo = new QComboBox(window);
        combo->addItems({QStringLiteral("Points"), QStringLiteral("Name"), QStringLiteral("Faction")});
        combo->move(10, 10);
        combo->show();
        combo->showPopup();
        processEvents();
        // The list of a combo box opens in a top-level window of its own, which is reached through
        // the view and not through the dialog.
        QWidget* popup = combo->view()->window();
        ASSERT_TRUE(popup->isVisible());
        // The background covers more of the list than the text does, so the most common colour
        // stands for it. Equal colours have a contrast of 1.0, and the limit of 1.1 leaves room
        // for a slight difference in shade.
        EXPECT_LT(AppTheme::contrast(commonColour(popup->grab().toImage()), AppColors::dropdownBackground()), 1.1)
            << "the drop-down list is not in the menu colour";
        combo->hidePopup();

        QMenu menu;
        menu.addAction(QStringLiteral("Sort by Name"));
        menu.addAction(QStringLiteral("Sort by Points"));
        // popup() returns at once, whereas exec() would wait in its own event loop until the menu
        // was closed.
        menu.popup(QPoint(40, 40));
        processEvents();
        EXPECT_LT(AppTheme::contrast(commonColour(menu.grab().toImage()), AppColors::dropdownBackground()), 1.1);
        menu.hide();

        auto* area = new QScrollArea(window);
        area->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(AppTheme::css(AppColors::primaryBackground())));
        auto* tall = new QWidget();
        // Content 2000 high in an area of 200 forces the vertical scroll bar to appear. The widget
        // has no parent until setWidget hands it to the scroll area.
        tall->setMinimumSize(100, 2000);
        area->setWidget(tall);
        area->setGeometry(150, 10, 200, 200);
        area->show();
        processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        // The bar is grabbed through the area, at its position mapped into the area's coordinates,
        // so that a see-through track shows the background behind it as it does on screen.
        const QImage image = area->grab(QRect(bar->mapTo(area, QPoint()), bar->size())).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(AppTheme::contrast(commonColour(image), AppColors::primaryBackground()), 1.1) << "a stippled or light track";
        // Counts the pixels that reach 3:1 against the page background. The track has just been
        // shown to match that background, so what is counted here is the handle.
        int handle = 0;
        for (int yy = 0; yy < image.height(); ++yy)
            for (int xx = 0; xx < image.width(); ++xx)
                if (AppTheme::contrast(QColor::fromRgb(image.pixel(xx, yy)), AppColors::primaryBackground()) >= 3.0) ++handle;
        EXPECT_GT(handle, 20) << "the handle does not stand out";
        host_.reset();
    }
}

TEST_F(AppThemeTest, IconsAreDrawnFromTheBundledSetInTheAskedColour) {
    if (!AppIcons::has(QStringLiteral("plus"))) GTEST_SKIP() << "built without the icon set";
    for (const char* icon : {"eye-outline", "share-variant", "check-circle-outline", "alert-circle-outline", "cog",
                             "hammer-wrench", "dots-vertical", "arrow-left", "plus", "minus"}) {
        SCOPED_TRACE(icon);
        ASSERT_TRUE(AppIcons::has(QString::fromLatin1(icon)));
        const QImage image = AppIcons::pixmap(QString::fromLatin1(icon), QColor(0x12, 0x80, 0xE0), 24).toImage();
        int solid = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed edges are partly transparent, so only nearly solid pixels are held to
                // the exact colour.
                if (c.alpha() < 250) continue;
                ++solid;
                EXPECT_EQ(c.rgb(), QColor(0x12, 0x80, 0xE0).rgb());
            }
        // Without this an empty picture would pass, as the loop above would have compared nothing.
        EXPECT_GT(solid, 8);
        // Nothing of the drawing is cut at the edges of its box.
        for (int i = 0; i < 24; ++i) {
            EXPECT_LT(image.pixelColor(i, 0).alpha(), 250);
            EXPECT_LT(image.pixelColor(0, i).alpha(), 250);
        }
    }
    // An unknown name is reported by has() and gives a null icon, not a placeholder.
    EXPECT_FALSE(AppIcons::has(QStringLiteral("no-such-icon")));
    EXPECT_TRUE(AppIcons::icon(QStringLiteral("no-such-icon"), Qt::red).isNull());
}

}  // namespace
}  // namespace tallyhorn::test
