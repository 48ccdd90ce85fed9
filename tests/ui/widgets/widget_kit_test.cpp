/*
 * Runs the shared widgets inside the app shell that the fixture sets up: a test pushes pages on a
 * tab or shows a widget by itself, sends keys, mouse events or changes, lets the event loop run
 * and then reads the state. The processEvents() calls matter, as Qt posts layout requests and does
 * not deliver them on the spot. Some of the state is static and shared by the whole process, such
 * as the wake lock's holders, the rules word and the label measures, so a test that changes it can
 * affect the ones after it.
 */
#include "ui/support/ui_test_support.h"

#include "app/gamedata/installed_systems_state.h"
#include "app/settings/prefs.h"
#include "ui/base/platform_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/reference/reference_unit_argument.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/controls_help.h"
#include "ui/widgets/keep_screen_awake.h"
#include "ui/base/page.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/swipe_row.h"
#include "ui/widgets/wrap_label.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class WidgetKitTest : public ShellFixture {};

// A page with a search field above a list of rows, each with one button.
struct ListPage {
    // buttons[i] is the control inside rows[i]: focus is checked on the button, the outline and
    // the key handling on the row.
    Page* page;
    QLineEdit* search;
    std::vector<QPushButton*> buttons;
    std::vector<ArrowNavItem*> rows;
};

// The disabled rows are given by index from 0, while the labels count from 1: index 11 is "Row
// 12".
ListPage makeList(int count, std::initializer_list<int> disabled = {}) {
    ListPage lp;
    lp.page = new Page(QStringLiteral("List"));
    lp.search = new QLineEdit(lp.page);
    lp.page->body()->addWidget(lp.search);
    auto* list = new ArrowNavList();
    auto* layout = new QVBoxLayout(list);
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(QStringLiteral("Row %1").arg(i + 1));
        // Takes focus by Tab and by click, whatever policy the platform's style gives to buttons.
        button->setFocusPolicy(Qt::StrongFocus);
        if (std::find(disabled.begin(), disabled.end(), i) != disabled.end()) button->setEnabled(false);
        auto* row = new ArrowNavItem(button);
        layout->addWidget(row);
        lp.buttons.push_back(button);
        lp.rows.push_back(row);
    }
    lp.page->body()->addWidget(list);
    return lp;
}

TEST_F(WidgetKitTest, ArrowKeysHomeAndEndMoveBetweenRows) {
    resizeWindow(1280, 1400);
    ListPage lp = makeList(20, {11});
    tab(1)->push(lp.page, {QStringLiteral("/list"), {}}).detach();
    processEvents();
    lp.buttons[4]->setFocus();
    processEvents();
    // From row 4, Down goes to 5, then two Ups go to 3. The return value tells that the list took
    // the key.
    EXPECT_TRUE(pressKey(Qt::Key_Down));
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[5]);
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[3]);
    pressKey(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[19]);
    pressKey(Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[0]);
    // A row whose control is disabled is skipped.
    lp.buttons[10]->setFocus();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), lp.buttons[10]);
    // Row 11 was disabled in makeList, so one Down goes from 10 to 12.
    pressKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[12]);
    // Shift+Down is not the list's.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    // Handed to the list directly, to see its answer: false leaves the key to others, and the
    // focus must not have moved.
    EXPECT_FALSE(ArrowNavList::of(lp.rows[0])->handleKey(&shiftDown));
    EXPECT_EQ(QApplication::focusWidget(), lp.buttons[12]);
    // In the search field the arrows belong to the caret.
    lp.search->setFocus();
    pressKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), lp.search);
}

TEST_F(WidgetKitTest, SelectedRowsShowTheAccentOutline) {
    ListPage lp = makeList(2);
    tab(1)->push(lp.page, {QStringLiteral("/list"), {}}).detach();
    processEvents();
    // The kinds seen here are 0 for no outline, 2 for a selected row and 1 for keyboard focus.
    EXPECT_EQ(lp.rows[0]->outlineKind(), 0);
    lp.rows[0]->setSelected(true);
    EXPECT_EQ(lp.rows[0]->outlineKind(), 2);
    // The Tab reason marks this as focus by keyboard. The row is still selected, so the check
    // below also shows that the focus outline wins over the selected one.
    lp.buttons[0]->setFocus(Qt::TabFocusReason);
    processEvents();
    EXPECT_EQ(lp.rows[0]->outlineKind(), 1) << "keyboard focus outlines in the primary text colour";
}

TEST_F(WidgetKitTest, ControlsHelpFollowsTheLayout) {
    const auto wide = keyboardHints(true);
    const auto narrow = keyboardHints(false);
    // The wide layout has two hints more than the narrow one. Hints are looked up by position
    // below, so a new or moved one shifts those indexes.
    EXPECT_EQ(wide.size(), 10u);
    EXPECT_EQ(narrow.size(), 8u);
    EXPECT_EQ(narrow.back().keys, "Ctrl+N");
    EXPECT_EQ(wide[0].keys, "Ctrl+1 to Ctrl+4");
    EXPECT_EQ(wide[3].keys, "Ctrl+\\");
    EXPECT_EQ(narrow[4].action, "Leave a text field, or close a menu or dialog.");
    const auto mouse = mouseHints();
    EXPECT_EQ(mouse.front().keys, "Right-click");
    for (const auto& row : mouse) EXPECT_NE(row.keys, "Pull down");
    EXPECT_EQ(mouse[1].keys, "Drag a list right");
    EXPECT_EQ(gestureHints(false).back().action, "Stops swipes and back from leaving the list during a game.");

    auto* page = new Page(QStringLiteral("Controls"));
    auto* help = new ControlsHelp();
    page->body()->addWidget(help);
    tab(1)->push(page, {QStringLiteral("/controls"), {}}).detach();
    processEvents();
    EXPECT_EQ(help->sectionTitles(), (QStringList{"Keyboard", "Side panels", "Mouse"}));
    // At 700 pixels the layout is narrow, and the help already on screen must drop its side panel
    // section without being built again.
    resizeWindow(700);
    EXPECT_EQ(help->sectionTitles(), (QStringList{"Keyboard", "Mouse"}));
}

TEST_F(WidgetKitTest, SwipeRowsRunTheirActionPastAThird) {
    int right = 0, left = 0, clicks = 0;
    auto* button = new QPushButton(QStringLiteral("A list"));
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    SwipeRow row(button);
    row.setRightAction({QStringLiteral("View"), QColor(), [&] { ++right; }});
    row.setLeftAction({QStringLiteral("Delete"), QColor(), [&] { ++left; }});
    row.resize(300, 48);
    row.show();
    // The events go to the button inside, not to the row, so the row has to notice a drag that
    // starts on its content. A move carries no button of its own, only the left one as held.
    auto swipe = [&](int dx) {
        sendMouse(button, QEvent::MouseButtonPress, QPoint(150, 20), Qt::LeftButton, Qt::LeftButton);
        sendMouse(button, QEvent::MouseMove, QPoint(150 + dx, 20), Qt::NoButton, Qt::LeftButton);
        sendMouse(button, QEvent::MouseButtonRelease, QPoint(150 + dx, 20), Qt::LeftButton, Qt::NoButton);
    };
    // The row is 300 wide, so a third is 100 pixels: 60 falls short of it, and 110 passes it in
    // either direction.
    swipe(60);
    EXPECT_EQ(right, 0) << "a short drag springs back";
    swipe(110);
    EXPECT_EQ(right, 1);
    swipe(-110);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(clicks, 0) << "a drag is not a click";
    EXPECT_EQ(row.offset(), 0);
    row.setLocked(true);
    // 200 is twice the needed distance, so only the lock can keep the count at 1.
    swipe(200);
    EXPECT_EQ(right, 1);
}

// A button of the row opens a menu (a window among the row's children): the pointer moving in
// the menu with the button still held is no swipe of the row.
TEST_F(WidgetKitTest, APointerInAMenuTheRowOpenedDoesNotSwipeIt) {
    int right = 0;
    auto* content = new QWidget();
    auto* button = new QToolButton(content);
    button->setGeometry(10, 10, 30, 30);
    // As a child of the button the menu is in the row's object tree, though it is a window of its
    // own. Being a descendant is therefore not enough for a widget's moves to count as the row's.
    auto* menu = new QMenu(button);
    SwipeRow row(content);
    row.setRightAction({QStringLiteral("Copy"), QColor(), [&] { ++right; }});
    row.resize(300, 48);
    row.show();
    // The menu stands to the right of the row's button, where a popup opens.
    menu->move(button->mapToGlobal(QPoint(60, 0)));
    sendMouse(button, QEvent::MouseButtonPress, QPoint(15, 15), Qt::LeftButton, Qt::LeftButton);
    // In screen terms this is 60 + 150 - 15 = 195 pixels right of the press, well past the 100
    // that would run Copy.
    sendMouse(menu, QEvent::MouseMove, QPoint(150, 15), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(row.offset(), 0);
    EXPECT_EQ(content->x(), 0) << "the row's content moved under the pointer";
    sendMouse(menu, QEvent::MouseButtonRelease, QPoint(150, 15), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(right, 0);
    // The release went to the menu: the pointer then crossing the row, no button held, is no
    // swipe either.
    sendMouse(button, QEvent::MouseMove, QPoint(150, 15), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(row.offset(), 0) << "the row swiped after its menu closed";
}

// Rows and wrapped labels remember their height per width, as a list's layout asks again on
// every pass: each answer is the one a plain label gives, and it follows every change of the
// text, the font or the rows inside, so that no text is ever cut at a height measured before.
TEST_F(WidgetKitTest, RememberedHeightsFollowTheTextTheFontAndTheContent) {
    const QString shortText = QStringLiteral("Bolt rifle");
    const QString longText = QStringLiteral("Bolt rifle, bolt pistol, close combat weapon, frag grenades, krak grenades, "
                                            "an auspex scanner and a vox-caster for the sergeant of the squad");
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    auto* wrapped = new WrapLabel(shortText, card);
    auto* second = new WrapLabel(longText, card);
    column->addWidget(wrapped);
    column->addWidget(second);
    SwipeRow row(card);
    row.resize(240, 200);
    row.show();
    processEvents();
    QLabel plain;
    plain.setWordWrap(true);
    // What a plain wrapped label answers for the same text and font.
    const auto plainHeight = [&plain](const QLabel& like, int width) {
        // The font is copied each time, since the label's may be inherited or changed by a step
        // below, and a height is comparable only under the same font.
        plain.setFont(like.font());
        plain.setText(like.text());
        return plain.heightForWidth(width);
    };
    const auto rowHeight = [&] {
        // Lets the layout requests posted by the change reach the row before it is asked.
        processEvents();
        return row.heightForWidth(240);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        int sign;  // how the row's height moves: +1 taller, -1 shorter
    };
    // The steps build on each other: each one starts from what the last left, and its sign is
    // relative to the height just before it. "The label shown again" needs the hiding before it,
    // so the order must stay.
    const std::vector<Step> steps = {
        {"a longer text", [&] { wrapped->setText(longText); }, +1},
        {"a shorter text", [&] { wrapped->setText(shortText); }, -1},
        {"a larger font",
         [&] {
             QFont f = second->font();
             // A font is sized either in pixels or in points, and pixelSize() is -1 for one set in
             // points, so the size is doubled in the unit the font uses.
             if (f.pixelSize() > 0) f.setPixelSize(f.pixelSize() * 2);
             else f.setPointSizeF(f.pointSizeF() * 2);
             second->setFont(f);
         },
         +1},
        {"a label hidden", [&] { second->hide(); }, -1},
        {"the label shown again", [&] { second->show(); }, +1},
    };
    for (int width : {120, 240, 400}) {
        EXPECT_EQ(wrapped->heightForWidth(width), plainHeight(*wrapped, width)) << width;
        // The first call may measure; this one can be answered from memory and must give the same.
        EXPECT_EQ(wrapped->heightForWidth(width), plainHeight(*wrapped, width)) << width << ", asked again";
    }
    int height = rowHeight();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Asked first: the answer is remembered, then the change comes.
        EXPECT_EQ(row.heightForWidth(240), height);
        step.change();
        const int now = rowHeight();
        if (step.sign > 0) {
            EXPECT_GT(now, height);
        } else {
            EXPECT_LT(now, height);
        }
        // The row keeps a height of its own above its content's, so one of them could go stale
        // alone.
        EXPECT_EQ(now, card->heightForWidth(240)) << "the row and its content disagree";
        for (WrapLabel* label : {wrapped, second}) {
            if (label->isVisible()) {
                // The same width is asked after every step, so from the second step on a height
                // kept from before the change would show here.
                EXPECT_EQ(label->heightForWidth(200), plainHeight(*label, 200));
            }
        }
        // The next step is compared with this height, not with the first one.
        height = now;
    }
}

// A wrapped label keeps its measures across a style change that brings no new font or margins
// (each level a built page is moved down sends one), and follows every sheet that does: its
// hints and heights stay those of a plain label under the same sheet.
TEST_F(WidgetKitTest, WrappedLabelsMeasureAsAPlainLabelUnderEachStyleSheet) {
    const QString text = QStringLiteral("<b>Leader:</b> this model can be attached to <i>Intercessor Squad</i>, "
                                        "<i>Assault Intercessor Squad</i> and <i>Hellblaster Squad</i>.");
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* wrapped = new WrapLabel(text, &host);
    wrapped->setTextFormat(Qt::RichText);
    auto* plain = new QLabel(text, &host);
    plain->setTextFormat(Qt::RichText);
    plain->setWordWrap(true);
    layout->addWidget(wrapped);
    layout->addWidget(plain);
    host.resize(300, 400);
    host.show();
    processEvents();
    // Each sheet replaces the one before. "color: blue;" brings no measure of its own but takes
    // away the 7 pixel margin, so the label can't judge by the new sheet alone whether its
    // measures still hold. The empty sheet at the end must bring back the measures without any
    // sheet.
    for (const char* sheet : {"", "color: red;", "font-size: 24px;", "padding: 10px;", "border: 3px solid red;", "margin: 7px;",
                              "color: blue;", ""}) {
        SCOPED_TRACE(sheet);
        // Measured before the change, so that a stale answer would show.
        (void)wrapped->sizeHint();
        (void)wrapped->minimumSizeHint();
        (void)wrapped->heightForWidth(200);
        // Both labels get the sheet, so the plain one shows what Qt itself makes of it.
        for (QLabel* label : {static_cast<QLabel*>(wrapped), plain}) label->setStyleSheet(QString::fromLatin1(sheet));
        processEvents();
        EXPECT_EQ(wrapped->sizeHint(), plain->sizeHint());
        EXPECT_EQ(wrapped->minimumSizeHint(), plain->minimumSizeHint());
        // 200 was asked just before the change, so there a kept height could be wrong, while 120
        // and 300 were not asked in this round before it.
        for (int width : {120, 200, 300}) EXPECT_EQ(wrapped->heightForWidth(width), plain->heightForWidth(width)) << width;
    }
}

// A datasheet repeats the same texts in many tiles: a wrapped label of a text, font and insets
// measured before answers without laying its text out again, and every label answers what a
// plain label of its own text, font, sheet and insets does (a shared answer of another font or
// sheet would cut a line or leave a gap).
TEST_F(WidgetKitTest, WrappedLabelsOfOneTextShareTheirMeasuresAndStillMeasureAsAPlainLabel) {
    const QString rich = QStringLiteral("<b>Deep Strike:</b> during the Declare Battle Formations step, this unit can be set up "
                                        "in Reserves instead of on the battlefield.");
    const QString plainText = QStringLiteral("Bolt pistol, Astartes chainsword, frag grenades and krak grenades");
    // What can change a label's measures, one field each: the text and its format, the sheet, the
    // margin and the minimum width. A 0 or an empty sheet leaves that one alone.
    struct Case {
        const char* what;
        QString text;
        Qt::TextFormat format;
        QString sheet;
        int margin;
        int minimumWidth;
    };
    const std::vector<Case> cases = {
        {"rich text", rich, Qt::RichText, {}, 0, 0},
        {"plain text", plainText, Qt::PlainText, {}, 0, 0},
        {"a larger font", rich, Qt::RichText, QStringLiteral("font-size: 22px;"), 0, 0},
        {"padding", rich, Qt::RichText, QStringLiteral("padding: 9px;"), 0, 0},
        {"a border", plainText, Qt::PlainText, QStringLiteral("border: 4px solid red;"), 0, 0},
        {"a margin", rich, Qt::RichText, {}, 11, 0},
        {"a minimum width", plainText, Qt::PlainText, {}, 0, 260},
        {"a colour only", rich, Qt::RichText, QStringLiteral("color: #FF0000;"), 0, 0},
    };
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    host.resize(320, 900);
    host.show();
    // Both kinds go through the same calls and come back as QLabel. The size hints and
    // heightForWidth are virtual in Qt, so a wrapped label still answers with its own.
    const auto make = [&](const Case& c, bool wrapped) -> QLabel* {
        QLabel* label = wrapped ? new WrapLabel(c.text, &host) : new QLabel(c.text, &host);
        label->setTextFormat(c.format);
        label->setWordWrap(true);
        label->setStyleSheet(c.sheet);
        label->setMargin(c.margin);
        if (c.minimumWidth) label->setMinimumWidth(c.minimumWidth);
        layout->addWidget(label);
        label->show();
        return label;
    };
    // The case with a minimum width of 260 is asked at two widths below it and one above.
    const std::vector<int> widths = {90, 180, 300};
    const auto answers = [&](const QLabel* label) {
        // Seven numbers: width and height of the size hint, the same of the minimum size hint,
        // then a height for each width. Two labels agree only if all of them do.
        std::vector<int> out{label->sizeHint().width(), label->sizeHint().height(), label->minimumSizeHint().width(),
                             label->minimumSizeHint().height()};
        for (int w : widths) out.push_back(label->heightForWidth(w));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This label is measured first, so its answers are there to be shared when the second one
        // of the same case comes.
        QLabel* first = make(c, true);
        QLabel* plain = make(c, false);
        processEvents();
        EXPECT_EQ(answers(first), answers(plain));
        QLabel* second = make(c, true);
        processEvents();
        // Read after the second label is in the layout and its events have run, so the check
        // covers just the answers asked for on the next line.
        const auto before = WrapLabel::textLayouts();
        // Being quick is not enough: the shared answers must also be the right ones for this
        // label.
        EXPECT_EQ(answers(second), answers(plain));
        EXPECT_EQ(WrapLabel::textLayouts(), before) << "measured again";
    }
    // Each case differs from the one before in its font, sheet or insets only: had one taken
    // another's answers, it would differ from its plain label above.
}

TEST_F(WidgetKitTest, BottomSheetsCountAsOpenUntilClosed) {
    auto* content = new QLabel(QStringLiteral("Pick a list"));
    BottomSheet* sheet = BottomSheet::open(content);
    // Taken while the sheet is open. It is the future, not the sheet, that is asked after the
    // close.
    auto result = sheet->result();
    EXPECT_TRUE(root_->isBottomSheetOpen());
    EXPECT_FALSE(NavigationService::isSafeForDataApply());
    EXPECT_LE(sheet->panel()->width(), BottomSheet::maxWidth);
    // Back closes the sheet before anything else.
    tab(1)->pushNamed(QStringLiteral("/about")).detach();
    shell()->handleSystemBack();
    processEvents();
    EXPECT_TRUE(result.isReady());
    EXPECT_FALSE(root_->isBottomSheetOpen());
    // The tab's first page and /about: Back closed the sheet alone and popped no page.
    EXPECT_EQ(tab(1)->depth(), 2);
}

// A sheet whose content is filled in after it opened (the score sheets build their body so)
// grows to show all of it, still standing on the bottom edge.
TEST_F(WidgetKitTest, ABottomSheetGrowsWithContentAddedAfterItOpened) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Title")));
    BottomSheet* sheet = BottomSheet::open(content);
    processEvents();
    // Measured with the title alone, after the sheet has settled at its first height.
    const int before = sheet->panel()->height();
    for (int i = 0; i < 6; ++i) {
        auto* row = new QLabel(QStringLiteral("Row %1").arg(i));
        // Six rows of at least 40 pixels add 240 or more. The layout's spacing comes on top, hence
        // the lower bound below and no exact height.
        row->setMinimumHeight(40);
        column->addWidget(row);
    }
    processEvents();
    EXPECT_GE(sheet->panel()->height(), before + 6 * 40);
    // bottom() of a QRect is the last row inside it, top + height - 1, so a panel on the edge ends
    // at height() - 1.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), sheet->height() - 1) << "on the bottom edge";
    sheet->dismiss();
    processEvents();
}

TEST_F(WidgetKitTest, CollapsibleCardsToggleTheirBody) {
    CollapsibleCard card(QStringLiteral("Detachment"), false);
    auto* body = new QLabel(QStringLiteral("rules"));
    card.body()->addWidget(body);
    // isVisible() is false for any widget whose window is not shown, so without this the last
    // check could not pass.
    card.show();
    EXPECT_FALSE(body->isVisible());
    card.headerButton()->click();
    EXPECT_TRUE(card.isExpanded());
    EXPECT_TRUE(body->isVisible());
}

TEST_F(WidgetKitTest, GridsFillColumnsInTurnAndColumnCountsFollowWidth) {
    EXPECT_EQ(responsiveColumnsFor(1200, 380, 3), 3);
    // Two columns of 380 need 760, so 759 gives one and 760 two. At 1200 three fit, which is also
    // the most allowed. In the call with a fourth argument, 780 is just 2 * 380 + 20.
    EXPECT_EQ(responsiveColumnsFor(759, 380, 3), 1);
    EXPECT_EQ(responsiveColumnsFor(760, 380, 3), 2);
    EXPECT_EQ(responsiveColumnsFor(780, 380, 3, 20), 2);
    // An unbounded width gives one column, not the maximum.
    EXPECT_EQ(responsiveColumnsFor(std::numeric_limits<double>::infinity(), 380, 3), 1);
    // The 240 pixels beyond 760 are split between the sides: 120 + 16 = 136 each, with top and
    // bottom as given. At 700 nothing is left over, and the margins stay at 16.
    EXPECT_EQ(readableInsetsFor(1000, 760, QMargins(16, 16, 16, 16)), QMargins(136, 16, 136, 16));
    EXPECT_EQ(readableInsetsFor(700, 760, QMargins(16, 16, 16, 16)), QMargins(16, 16, 16, 16));
    EXPECT_TRUE(hasWideRoom(760, 760));
    // The room starts at the limit itself, while a width that is not a number is never wide.
    EXPECT_FALSE(hasWideRoom(std::nan(""), 600));

    std::vector<QWidget*> cards;
    for (int i = 0; i < 7; ++i) cards.push_back(new QLabel(QString::number(i + 1)));
    ResponsiveGrid grid(cards, 380, 3);
    grid.resize(1200, 600);
    grid.show();
    processEvents();
    EXPECT_EQ(grid.columns(), 3);
    // Card i stands in column i % 3, whatever the heights of the cards: the fourth starts the
    // second row below the first, and the seventh is again in column 0.
    EXPECT_EQ(grid.columnOfChildren(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(cards[3]->x(), cards[0]->x());
    EXPECT_GT(cards[3]->y(), cards[0]->y());

    // With the preference off, even 2000 pixels are not wide and no side insets are added. This
    // comes last because the inset of 136 above needs it on.
    WideLayoutPreference::setForTests(false);
    EXPECT_FALSE(hasWideRoom(2000, 600));
    EXPECT_EQ(readableInsetsFor(1000, 760), QMargins());
}

TEST_F(WidgetKitTest, TheWakeLockFollowsTheVisibleTabAndPage) {
    ServiceRegistry::shared().put(std::make_shared<PlatformService>());
    std::vector<bool> switches;
    // Keeps each switch of the lock in order, so that the checks see how often it changed and not
    // only how it ended.
    ScreenAwake::setApplyHook([&](bool on) { switches.push_back(on); });
    auto* first = new Page(QStringLiteral("Game"));
    auto* awakeA = new KeepScreenAwake(new QLabel(QStringLiteral("a")), false);
    first->body()->addWidget(awakeA);
    tab(1)->push(first, {QStringLiteral("/game"), {}}).detach();
    auto* second = new Page(QStringLiteral("Other game"));
    auto* awakeB = new KeepScreenAwake(new QLabel(QStringLiteral("b")), false);
    second->body()->addWidget(awakeB);
    tab(3)->push(second, {QStringLiteral("/game"), {}}).detach();
    processEvents();
    // Both holders are asked to look again now that both pages are in place.
    awakeA->sync();
    awakeB->sync();
    EXPECT_TRUE(awakeA->isHolding());
    EXPECT_FALSE(awakeB->isHolding()) << "the Play tab is not selected";
    EXPECT_EQ(ScreenAwake::holders(), 1);
    // The controller counts from 0 and tab() from 1, so index 2 selects tab(3).
    controller()->setIndex(2);
    processEvents();
    EXPECT_FALSE(awakeA->isHolding());
    EXPECT_TRUE(awakeB->isHolding());
    // The lock passed from the first holder to the second without an off and on between them.
    EXPECT_EQ(switches, (std::vector<bool>{true})) << "the lock switches only between 0 and 1 holders";
    tab(3)->pushNamed(QStringLiteral("/game-scoreboard")).detach();
    processEvents();
    EXPECT_FALSE(awakeB->isHolding()) << "a page on top releases it";
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    // Switched off while the page is still covered, so that coming back into view finds the
    // setting off and must not take the lock again.
    PreferenceStore::to().set(Prefs::keepScreenAwake, false).detach();
    tab(3)->pop();
    processEvents();
    EXPECT_FALSE(awakeB->isHolding()) << "the setting is off";
    // Forcing overrides the setting, which is still off.
    awakeB->setForceAwake(true);
    EXPECT_TRUE(awakeB->isHolding());
    // One holder is left and three releases follow: the count must stop at 0 and not go to -2, or
    // later holders would not switch the lock on.
    ScreenAwake::release();
    ScreenAwake::release();
    ScreenAwake::release();
    EXPECT_EQ(ScreenAwake::holders(), 0);
}

// A unit's datasheet page is kept for its tile, but never across a change of the installed data:
// the page built before an update is not shown again after it.
TEST_F(WidgetKitTest, AKeptDatasheetPageIsNotReusedAcrossADataUpdate) {
    Unit captain;
    captain.id = "captain-1";
    captain.name = "Captain";
    const QVariant args = QVariantMap{{QStringLiteral("unit"), QVariant::fromValue(captain)}};
    const QString before = ReferencePanes::unitPageReuseKey(QStringLiteral("/reference-unit"), args, false);
    // An empty key would make the comparisons below say nothing about reuse.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(ReferencePanes::unitPageReuseKey(QStringLiteral("/reference-unit"), args, false), before);
    // The unit and arguments stay the same, so the key can differ only through the raised
    // generation of the installed data.
    InstalledSystemsState::shared().raiseGeneration();
    EXPECT_NE(ReferencePanes::unitPageReuseKey(QStringLiteral("/reference-unit"), args, false), before);
}

TEST_F(WidgetKitTest, ReferencePaneEntriesAndTheDatasheetFollow) {
    QVariantMap a{{"sectionId", "s1"}, {"sectionName", "Movement"}};
    // The same entries put in the other order. QVariantMap sorts by key, so one set of arguments
    // has one description.
    QVariantMap b;
    b.insert("sectionName", "Movement");
    b.insert("sectionId", "s1");
    EXPECT_EQ(ReferencePanes::describe(a), "sectionId=s1&sectionName=Movement");
    EXPECT_EQ(ReferencePanes::describe(a), ReferencePanes::describe(b));
    EXPECT_EQ(ReferencePanes::describe(QVariant()), "null");
    EXPECT_EQ(ReferencePanes::titleFor("/reference-core-rules", QVariantMap()), QStringLiteral("Core Rules"));
    ReferencePanes::setRulesWordSource([] { return QStringLiteral("Rules"); });
    EXPECT_EQ(ReferencePanes::titleFor("/reference-core-rules", QVariantMap()), QStringLiteral("Rules"));
    // The source is static and would otherwise last beyond this test.
    ReferencePanes::setRulesWordSource({});
    // No title for a faction page whose arguments name no faction: the result is empty and not a
    // made-up name.
    EXPECT_FALSE(ReferencePanes::titleFor("/reference-faction", QVariantMap()).has_value());
    EXPECT_TRUE(ReferencePanes::referencePaneEntry("/reference-faction", QVariantMap())->route.isEmpty())
        << "arguments that fit no page give the placeholder, without a full-screen route";
    EXPECT_EQ(ReferencePanes::referencePaneClaims().size(), 7);

    // A pane id of its own: the list editor's stored tab, left by other tests, must not decide
    // which tab this pane starts on.
    SplitPaneController split(QStringLiteral("unit"), QStringLiteral("datasheet_follow_test"));
    split.attach(nullptr, true, {"unit", "datasheet"}, true);
    // The follow watches the "unit" pane: what it shows belongs to the editor open there.
    DatasheetFollow follow(&split, {QStringLiteral("unit")});
    follow.showPage("/reference-unit", QStringLiteral("Intercessors"), false, "sel-1");
    // The datasheet is opened behind the unit tab: it is open but not in view, and the active tab
    // does not change.
    EXPECT_EQ(split.activeTab(), "unit");
    EXPECT_TRUE(follow.isOpen());
    EXPECT_FALSE(follow.inView());
    split.open("unit", ReferencePanes::referencePaneEntry("/reference-missions", {}), false, false).detach();
    // Closing the datasheet keeps the shown id while the unit pane is open; closing the unit pane,
    // two lines on, clears it.
    split.pop("datasheet");
    EXPECT_EQ(follow.shownId.value(), QStringLiteral("sel-1")) << "the unit editor is still open";
    split.pop("unit");
    EXPECT_FALSE(follow.shownId.value().has_value());
}

}  // namespace
}  // namespace tallyhorn::test

#include "ui/widgets/ui_utils.h"

#include <QtWidgets/QDialog>

namespace tallyhorn::test {
namespace {

TEST(UIUtilsTest, RuleDialogTextStraightensQuotesAndFillsEmptyDescriptions) {
    // The curly double quotes come out as &quot;, so they are straightened and then escaped for
    // HTML, while the straight single quote is left as it is.
    EXPECT_EQ(UIUtils::ruleDialogHtml(QString::fromUtf8("\u2018Fight\u2019 \u201Cfirst\u201D")), "'Fight' &quot;first&quot;");
    EXPECT_EQ(UIUtils::ruleDialogHtml(QString()), "No description available.");
}

TEST_F(WidgetKitTest, RuleChipsOpenTheirRuleDialog) {
    // No rules still give a widget, just one without chips, so callers can add it without a check.
    EXPECT_EQ(UIUtils::buildRules({})->findChildren<QPushButton*>().size(), 0);
    std::vector<Rule> rules{Rule("r1", "Deep Strike", "Set up anywhere.", false), Rule("r2", "Scouts", "", false)};
    QWidget* box = UIUtils::buildRules(rules, root_);
    box->show();
    auto chips = box->findChildren<QPushButton*>(QStringLiteral("ruleChip"));
    ASSERT_EQ(chips.size(), 2);
    // The second chip is "Scouts", whose description is empty, so the dialog's body must show the
    // filler text.
    chips[1]->click();
    processEvents();
    // Searched from the window, as the dialog need not be a child of the box with the chips.
    auto* dialog = root_->window()->findChild<QDialog*>(QStringLiteral("ruleDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("ruleDialogTitle"))->text(), "Scouts");
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("ruleDialogBody"))->text(), "No description available.");
    EXPECT_TRUE(root_->isDialogOpen());
    // Closed through the navigation service, which must know of the dialog for isDialogOpen() to
    // turn false.
    NavigationService::closeDialog();
    processEvents();
    EXPECT_FALSE(root_->isDialogOpen());
}

}  // namespace
}  // namespace tallyhorn::test
