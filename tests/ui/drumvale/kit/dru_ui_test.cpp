// The page kit and the small widgets: sections that keep their open state, label widths, rows,
// row groups, buttons, chips, the accent builder, the banner, the ground's grid, the wordmark,
// the dialog, facts and tags.

#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/kit/dru_ui.h"

#include "app/shell/app_controller.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/theme/app_colors.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

// Exercises the page kit one widget at a time, mostly with tables of options against the state the
// widget reports. Widgets are hosted in a window where visibility, page colours or layout matter,
// and otherwise built bare. Clicks are sent as mouse events or through the button's own click, and
// counters in the callbacks show whether they arrived. The tests that depend on art write or
// register the art file before they build the widget, since the widget looks for the art service
// when it is constructed.
class DruUiTest : public DruKitTest {};

// Makes plain rows without a parent; the section or row group they are passed to takes them over.
std::vector<QWidget*> labels(int count) {
    std::vector<QWidget*> out;
    for (int i = 0; i < count; ++i) out.push_back(new QLabel(QString("Row %1").arg(i + 1)));
    return out;
}

// Sends a left press and release at the widget's centre straight to that widget, with no regard to
// what lies on top of it. The release carries no held button, as a real one would, since the
// button is already up by then.
void click(QWidget* widget) {
    const QPoint at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

TEST_F(DruUiTest, SectionsShowRowsAnEmptyNoteOrOnlyTheirHeader) {
    // Rows win over the empty text: the last case has both and still gets a row group. With
    // neither rows nor an empty text there is no body at all, and that section still reports
    // itself open.
    struct {
        int children;
        std::optional<QString> emptyText;
        bool open;
        const char* body;  // the object name of what follows the gap, or null
    } cases[] = {{0, QString("Nothing yet."), true, "druPanel"}, {0, std::nullopt, true, nullptr}, {2, std::nullopt, true, "druRowGroup"},
                 {2, QString("unused"), false, "druRowGroup"}};
    for (const auto& c : cases) {
        DruSection::Options options;
        options.initiallyOpen = c.open;
        options.emptyText = c.emptyText;
        auto* section = new DruSection("Units", labels(c.children), options);
        host(section);
        EXPECT_EQ(section->isOpen(), c.open);
        // Turns are fractions of a full circle: a closed section has its chevron a quarter turn
        // back.
        EXPECT_DOUBLE_EQ(section->chevronTurns(), c.open ? 0.0 : -0.25);
        if (!c.body) {
            EXPECT_EQ(section->body(), nullptr);
        } else {
            ASSERT_NE(section->body(), nullptr);
            EXPECT_EQ(section->body()->objectName(), c.body);
            // A closed section keeps its body and only hides it, so the body is looked up before
            // its visibility is compared.
            EXPECT_EQ(section->body()->isVisible(), c.open);
        }
        if (c.children == 0 && c.emptyText) {
            auto* note = section->findChild<QLabel*>("druSectionEmpty");
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text(), *c.emptyText);
            EXPECT_EQ(note->palette().color(QPalette::WindowText).rgba(), 0xFFA9C8D1u);
        }
    }
}

TEST_F(DruUiTest, ASectionOwnsItsOpenState) {
    auto* section = new DruSection("Rules", labels(1));
    host(section);
    ASSERT_TRUE(section->isOpen());
    click(section->header());
    EXPECT_FALSE(section->isOpen());
    EXPECT_FALSE(section->body()->isVisible());
    EXPECT_DOUBLE_EQ(section->chevronTurns(), -0.25);
    // The open state was seeded when the section was built and then changed by the click above, so
    // the setter must leave it closed; only the next click opens it.
    section->setInitiallyOpen(true);  // a later change of the input does not reopen it
    EXPECT_FALSE(section->isOpen());
    click(section->header());
    EXPECT_TRUE(section->isOpen());
    EXPECT_TRUE(section->body()->isVisible());
}

TEST_F(DruUiTest, SectionLabelWidthsNeverGoBelowZero) {
    struct {
        int offered;
        bool trailing;
        // The fixed parts take 51 pixels, and 36 more with a trailing widget: 200 - 51 = 149 and
        // 200 - 87 = 113. At 51 and 87 exactly nothing is left, and below that the result is held
        // at 0 and does not turn negative.
        int width;
    } cases[] = {{200, false, 149}, {200, true, 113}, {51, false, 0}, {40, false, 0}, {87, true, 0}, {60, true, 0}};
    for (const auto& c : cases) EXPECT_EQ(DruSectionLabel::labelWidthFor(c.offered, c.trailing), c.width) << c.offered;
    auto* label = new DruSectionLabel("A very long section label that will not fit");
    auto* window = host(label, 30);
    // The resize forces the window down to 30 pixels even if the label asked for more, and the
    // events must run before the layout's width can be read.
    window->resize(30, 40);
    processEvents();
    EXPECT_EQ(label->labelWidth(), 0);
}

TEST_F(DruUiTest, InkFollowsThePage) {
    auto* inside = new DruSectionLabel("Inside");
    // The label reads its colours from the page around it, so it has to sit inside the game screen
    // before it is asked; the one outside falls back to the app's own colours.
    host(new DruGameScreen(inside));
    auto* outside = new DruSectionLabel("Outside");
    host(outside);
    EXPECT_EQ(DruPageInk::of(inside).text.rgba(), 0xFFA9C8D1u);
    // Alpha is stored in whole steps, so 0.3 comes back only nearly exact.
    EXPECT_NEAR(DruPageInk::of(inside).hairline.alphaF(), 0.3, 1e-3);
    EXPECT_EQ(DruPageInk::of(outside).text, AppColors::secondaryText());
    EXPECT_EQ(DruPageInk::of(outside).hairline.rgb(), AppColors::mutedText().rgb());
}

TEST_F(DruUiTest, RowsShowAChevronWhenAskedOrWhenTappable) {
    int taps = 0;
    struct {
        bool tap;
        std::optional<bool> chevron;
        // An unset chevron follows the tap callback, while a set one overrides it in both
        // directions: a tappable row can hide it, and a row without a callback can show it.
        bool shows;
    } cases[] = {{true, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        DruRow::Options options;
        if (c.tap) options.onTap = [&] { ++taps; };
        options.chevron = c.chevron;
        options.subtitle = QString("Hero");
        auto* row = new DruRow("Captain", options);
        host(row);
        EXPECT_EQ(row->showsChevron(), c.shows);
        EXPECT_EQ(row->isTappable(), c.tap);
        const int before = taps;
        click(row);
        // The click is sent to every row, so a row that cannot be tapped is also checked to leave
        // the counter alone.
        EXPECT_EQ(taps, before + (c.tap ? 1 : 0));
        EXPECT_EQ(row->findChild<QLabel*>("druRowSubtitle")->text(), "HERO");
    }
    DruRow::Options emptySubtitle;
    // The option is set here but holds an empty string, which must count as no subtitle and leave
    // no blank label behind.
    emptySubtitle.subtitle = QString();
    auto* noSubtitle = new DruRow("Plain", emptySubtitle);
    EXPECT_EQ(noSubtitle->findChild<QLabel*>("druRowSubtitle"), nullptr);
    delete noSubtitle;
}

TEST_F(DruUiTest, RowGroupsDivideTheirRows) {
    for (int count : {1, 3}) {
        DruRowGroup group(labels(count));
        // Dividers stand only between rows: three rows have two, and a single row has none.
        EXPECT_EQ(group.findChildren<QWidget*>("druRowDivider").size(), count - 1);
    }
}

TEST_F(DruUiTest, ButtonsAndChips) {
    int presses = 0;
    // Without a callback the button is inert, which shows as an opacity effect of 0.4; the click
    // below must then do nothing.
    DruButton inert(true, "Save");
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(inert.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
    inert.click();
    DruButton primary(true, "Calculate", [&] { ++presses; }, "calculator");
    EXPECT_EQ(primary.graphicsEffect(), nullptr);
    EXPECT_EQ(primary.labelColour().rgba(), 0xFF1A1203u);
    ASSERT_NE(primary.iconLabel(), nullptr);
    const QImage icon = primary.iconLabel()->pixmap().toImage();
    bool drawnInLabelColour = false;
    // Walks the icon row by row and compares the first fully opaque pixel of each row with the
    // label colour, stopping at the first match. Half-transparent edge pixels are passed over,
    // because blending may have shifted their colour.
    for (int y = 0; y < icon.height() && !drawnInLabelColour; ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                drawnInLabelColour = (icon.pixel(x, y) & 0xFFFFFFu) == 0x1A1203u;
                break;
            }
    EXPECT_TRUE(drawnInLabelColour);
    primary.click();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(DruButton(false, "x").labelColour().rgba(), 0xFFE6F4F7u);
    EXPECT_EQ(primary.findChild<QLabel*>("druButtonLabel")->text(), "CALCULATE");

    DruChip plain("Infantry", Qt::white);
    DruChip tappable("Infantry", Qt::white, [] {});
    EXPECT_DOUBLE_EQ(plain.borderAlpha(), 0.35);
    EXPECT_DOUBLE_EQ(tappable.borderAlpha(), 0.55);
    EXPECT_EQ(plain.tip(), nullptr);
    // A term and a system give the chip a tip wrapper even when the glossary does not know the
    // term; only the known one ever has something to show. The plain chip above has no wrapper at
    // all.
    DruChip unknown("Weird", Qt::white, {}, QString("No Such Term"), druSystem);
    DruChip known("Infantry", Qt::white, {}, QString("Infantry"), druSystem);
    auto* knownTip = qobject_cast<DruTermTip*>(known.tip());
    auto* unknownTip = qobject_cast<DruTermTip*>(unknown.tip());
    ASSERT_TRUE(knownTip && unknownTip);
    ASSERT_TRUE(waitUntil([&] { return knownTip->hasTip(); }));
    // Checked after the known tip is ready, so the summaries are loaded and the absence is not
    // just a matter of timing.
    EXPECT_FALSE(unknownTip->hasTip());
}

TEST_F(DruUiTest, AccentBuilderWithoutArtBuildsOnceInLineCyan) {
    std::vector<QRgb> seen;
    const auto builder = [&](QWidget*, QColor accent) -> QWidget* {
        seen.push_back(accent.rgba());
        return new QLabel("x");
    };
    // Both builders end at the default accent for different reasons: the first has another game
    // system, the second the right one but no art service registered yet. Each must still build
    // its child straight away, exactly once.
    DruAccentBuilder other(std::string("wh40k-10e_main"), std::string("Iron Court"), builder);
    DruAccentBuilder beforeService(druSystem, std::string("Iron Court"), builder);
    EXPECT_EQ(seen, (std::vector<QRgb>{0xFF5FD4E0u, 0xFF5FD4E0u}));
    EXPECT_EQ(other.buildCount(), 1);
}

TEST_F(DruUiTest, AccentBuilderRebuildsWhenTheIndexArrives) {
    // Wild Kin's accent in a file of its own, so the arrival shows as a new colour.
    std::string art = drumvale::artJson(artBase);
    // The replaced text is nine characters long and has to occur in the fixture's art, since a
    // failed search would make the replace throw. The new colour has no alpha part and is read as
    // opaque, hence 0xFFFF3366 below.
    art.replace(art.find("#00000000"), 9, "#ff3366");
    writeStringAtomic(data_.path() + "/BSData/" + QString::fromStdString(druSystem) + "/meta/art.json", art);
    // Registered after the file is written, so that the first load already sees the changed
    // accent.
    auto& service = registerArt();
    DruAccentBuilder first(druSystem, std::string("Wild Kin"), [](QWidget*, QColor) { return new QLabel("x"); });
    EXPECT_EQ(first.accent().rgba(), 0xFFFF3366u);  // the load is ready at once here
    ASSERT_TRUE(service.peek(druSystem));
    // Loaded before: the accent shows in the first build.
    DruAccentBuilder second(druSystem, std::string("Wild Kin"), [](QWidget*, QColor) { return new QLabel("x"); });
    EXPECT_EQ(second.buildCount(), 1);
    EXPECT_EQ(second.accent().rgba(), 0xFFFF3366u);
}

TEST_F(DruUiTest, BannerShowsTheFactionOrItsNameAndSkipsAnEmptySubtitle) {
    registerArt();
    // The options are the name, the subtitle and the philosophy, in that order. A missing name
    // falls back to the faction, and an empty subtitle is treated like a missing one.
    auto* banner = new DruFactionBanner(druSystem, "Iron Court", {std::nullopt, QString(), QString("Hold the line.")});
    host(banner);
    EXPECT_EQ(banner->findChild<QLabel*>("druBannerName")->text(), "Iron Court");
    EXPECT_EQ(banner->findChild<QLabel*>("druBannerSubtitle"), nullptr);
    EXPECT_EQ(banner->findChild<QLabel*>("druBannerPhilosophy")->text(), "Hold the line.");
    auto* named = new DruFactionBanner(druSystem, "Iron Court", {QString("Northern Host"), QString("Subfaction"), std::nullopt});
    host(named);
    EXPECT_EQ(named->findChild<QLabel*>("druBannerName")->text(), "Northern Host");
    EXPECT_EQ(named->findChild<QLabel*>("druBannerSubtitle")->text(), "SUBFACTION");
    EXPECT_EQ(named->findChild<QLabel*>("druBannerPhilosophy"), nullptr);
    // The name is drawn in the faction's accent.
    EXPECT_EQ(named->findChild<QLabel*>("druBannerName")->palette().color(QPalette::WindowText).rgba(), 0xFF5FD4E0u);
}

TEST_F(DruUiTest, GroundGridLines) {
    // Lines stand at multiples of 28 strictly below the given size: 56 holds only 28, one pixel
    // more adds 56, and 28 itself holds none.
    EXPECT_EQ(DruGround::gridLines(56), std::vector<int>{28});
    EXPECT_EQ(DruGround::gridLines(57), (std::vector<int>{28, 56}));
    EXPECT_EQ(DruGround::gridLines(28), std::vector<int>{});
    DruGround plain(nullptr);
    EXPECT_EQ(plain.glowColour().rgb(), QColor::fromRgba(0xFF56D2E6).rgb());
    EXPECT_NEAR(plain.glowColour().alphaF(), 0.2, 1e-3);
}

TEST_F(DruUiTest, WordmarkShowsTheLogoOfTheInstalledSystem) {
    // No controller: the text form alone.
    DruWordmark bare;
    ASSERT_NE(bare.textForm(), nullptr);
    EXPECT_EQ(bare.logo(), nullptr);

    // Two systems are installed and Drumvale's is listed second, so the lookup has to pick it by
    // its id and not by position.
    auto controller = registerController(QStringList{"wh40k-10e_main", QString::fromStdString(druSystem)});
    EXPECT_EQ(druInstalledSystem(), QString::fromStdString(druSystem));
    registerArt();
    auto* mark = new DruWordmark(30);
    host(mark);
    ASSERT_NE(mark->logo(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return mark->logo()->showsPicture(); }));
    // The text form stays in place behind the logo and is hidden once the picture shows, so it can
    // come back when there is none.
    EXPECT_FALSE(mark->textForm()->isVisible());

    // An art file without a logo: the text form once settled.
    std::string art = drumvale::artJson(artBase);
    const auto at = art.find("\"logo\"");
    // Replaces the rest of the logo's line, its trailing comma included, which is why the new
    // entry ends in a comma of its own. The JSON stays valid only while the logo entry sits on one
    // line and is not the last of its object.
    art.replace(at, art.find('\n', at) - at, "\"noLogo\": 1,");
    writeStringAtomic(data_.path() + "/BSData/" + QString::fromStdString(druSystem) + "/meta/art.json", art);
    registerArt();
    auto* textOnly = new DruWordmark(30);
    host(textOnly);
    ASSERT_TRUE(waitUntil([&] { return textOnly->logo()->isSettled(); }));
    EXPECT_TRUE(textOnly->textForm()->isVisible());
}

TEST_F(DruUiTest, DialogFactsAndTags) {
    auto* parent = host(new QWidget, 600);
    // The dialogs live on the stack although they have a parent. They are destroyed first, at the
    // end of the test, and a destroyed child takes itself off its parent's list, so nothing is
    // deleted twice.
    DruDialog withActions("End the link?", new QLabel("Body"), {new DruTextButton("Cancel", [] {}, Qt::white)}, parent);
    ASSERT_NE(withActions.actionRow(), nullptr);
    DruDialog bare("Note", new QLabel("Body"), {}, parent);
    EXPECT_EQ(bare.actionRow(), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>("druDialogTitle")->text(), "Note");
    EXPECT_LE(withActions.maximumWidth(), 460);

    // An empty value is shown as a dash, so the fact keeps a visible value under its label.
    EXPECT_EQ(DruFact("Wins", "", Qt::white, 17).shownValue(), "-");
    EXPECT_EQ(DruFact("Wins", "12", Qt::white, 17).shownValue(), "12");
    DruTag tag("Victory", Qt::green);
    EXPECT_EQ(tag.findChild<QLabel*>("druTagLabel")->text(), "VICTORY");

    int presses = 0;
    DruTextButton active("Confirm", [&] { ++presses; }, Qt::white);
    DruTextButton inactive("Confirm", {}, Qt::white);
    active.click();
    inactive.click();
    // Both buttons were clicked; the one with an empty callback must take the click without
    // calling it.
    EXPECT_EQ(presses, 1);
    EXPECT_GE(active.sizeHint().height(), 44);
    EXPECT_EQ(active.findChild<QLabel*>("druTextButtonLabel")->text(), "CONFIRM");
}

}  // namespace
}  // namespace tallyhorn::test
