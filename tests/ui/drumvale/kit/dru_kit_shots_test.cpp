// Pictures of a page built from the kit, at 1280 and 800 wide, and of the dialog (written only
// with TALLYHORN_SCREENSHOT_DIR set). The test also checks that nothing in the page is cut.

#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"

#include "app/shell/app_controller.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

namespace tallyhorn::test {
namespace {

// Builds one page from most parts of the kit, lays it out in a wide and a narrow window, and
// checks that its labels have room for their text. The page is hosted first, then its images are
// awaited, and only then are sizes measured and a picture taken, because arriving portraits move
// the layout. A second test does the same for a dialog over an empty page and limits its width.
class DruKitShotsTest : public DruKitTest {};

// Stacks the samples in one column and wraps it in a game page. The widgets are created without a
// parent and get their owner from the layouts and kit widgets they are handed to, so deleting the
// window that hosts the page frees them.
QWidget* samplePage(const std::string& system) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    auto* mark = new QWidget;
    auto* markRow = new QHBoxLayout(mark);
    markRow->setContentsMargins(12, 12, 12, 0);
    markRow->addWidget(new DruWordmark(30));
    column->addWidget(mark);
    column->addWidget(new DruFactionBanner(system, "Iron Court",
                                           {std::nullopt, QString("Faction"), QString("Steel before words, and words before nothing.")}));

    // Captures the system by reference, which is fine because the lambda is called only while this
    // function runs. The row layout has no margins, so the chips line up with the text of the row
    // that holds them.
    auto chips = [&](std::initializer_list<const char*> names) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (const char* n : names) row->addWidget(new DruChip(n, QColor::fromRgba(DruPalette::ink), {}, QString(n), system));
        return holder;
    };
    // Two rows have a portrait, chips and an action. The third has none of these and a name too
    // long for a narrow window, so the row must also hold together without its optional parts.
    std::vector<QWidget*> rows;
    rows.push_back(new DruRow("Captain", {DruArtImage::unit(system, std::string("captain")), QString("Hero · 40 pts"), chips({"Infantry"}),
                                          [] {}, std::nullopt}));
    rows.push_back(new DruRow("Spearmen", {DruArtImage::unit(system, std::string("spearmen")), QString("Line · 30 pts"),
                                           chips({"Infantry", "Shield Wall"}), [] {}, std::nullopt}));
    rows.push_back(new DruRow("A unit with a rather long name that has to wrap on narrow windows",
                              {nullptr, QString("Without a portrait"), nullptr, {}, true}));
    column->addWidget(new DruSection("Units", rows));
    // A section with no rows, to show the text that stands in for them.
    DruSection::Options empty;
    empty.emptyText = QString("This faction has no upgrades yet.");
    column->addWidget(new DruSection("Upgrades", {}, empty));
    // The label in here tests a section that starts closed. While it is hidden, the size check
    // passes over it.
    DruSection::Options closed;
    closed.initiallyOpen = false;
    column->addWidget(new DruSection("Closed section", {new QLabel("hidden")}, closed));

    auto* prose = new QWidget;
    auto* proseColumn = new QVBoxLayout(prose);
    proseColumn->setContentsMargins(0, 0, 0, 0);
    // Asterisks have two roles in this text: in pairs they mark emphasis inside a line, and at the
    // start of a line, followed by a space, they mark a list item.
    proseColumn->addWidget(new DruProse("When a unit **charges**, it moves up to its *Speed* and fights.\n* Roll 2D6 for each attack.\n* Add the Martial stat."));
    proseColumn->addWidget(new DruProse("The old songs say the vale was drummed awake.", true));
    DruPanel::Options highlighted;
    highlighted.highlighted = true;
    highlighted.topColor = QColor::fromRgba(DruPalette::amber);
    highlighted.margin = QMargins(12, 10, 12, 0);
    column->addWidget(new DruPanel(prose, highlighted));

    auto* facts = new QWidget;
    auto* factRow = new QHBoxLayout(facts);
    factRow->setContentsMargins(12, 12, 12, 0);
    factRow->setSpacing(18);
    factRow->addWidget(new DruFact("Wins", "12", QColor::fromRgba(DruPalette::ink), 17));
    // An empty value, to show how a fact looks when there is nothing to report.
    factRow->addWidget(new DruFact("Draws", "", QColor::fromRgba(DruPalette::ink), 17));
    factRow->addWidget(new DruTag("Victory", QColor(0x6f, 0xdc, 0x8c)));
    factRow->addWidget(new DruTag("Live", QColor::fromRgba(DruPalette::amber)));
    // The stretch takes the spare width, so the facts and tags keep their own size at the left
    // even at 1280.
    factRow->addStretch(1);
    column->addWidget(facts);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(12, 12, 12, 0);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(new DruButton(true, "Calculate", [] {}, "calculator"));
    buttonRow->addWidget(new DruButton(false, "Share", [] {}, "share-variant"));
    // Built without an action, which is the button's disabled form.
    buttonRow->addWidget(new DruButton(false, "Disabled"));
    buttonRow->addStretch(1);
    column->addWidget(buttons);
    // Takes up spare height at the bottom. Without it a tall window would spread that height among
    // the samples.
    column->addStretch(1);
    return new DruGamePage(body);
}

// Every label inside has the width and height its text needs (nothing cut).
void expectNothingCut(QWidget* page) {
    for (auto* label : page->findChildren<QLabel*>()) {
        // Hidden labels may not have been laid out, empty ones need no room, and the width of
        // wrapped text depends on where it breaks, so a minimum width says nothing about it.
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
        // Allows two pixels less than the font's line height: with a height of 20, a label of 18
        // still passes.
        EXPECT_GE(label->height(), label->fontMetrics().height() - 2) << label->text().toStdString();
    }
}

TEST_F(DruKitShotsTest, KitPageAtTwoWidths) {
    auto controller = registerController(QStringList{QString::fromStdString(druSystem)});
    registerArt();
    for (int width : {1280, 800}) {
        auto* page = samplePage(druSystem);
        auto* window = host(page, width);
        // The host sized the window from its own hint. This makes it as tall as the page wants,
        // but at least 700: a hint of 950 gives 950, one of 500 gives 700.
        window->resize(width, std::max(700, page->sizeHint().height()));
        // Waits for settled images, not for pictures, so an image that ends in its art-free form
        // does not block the test.
        ASSERT_TRUE(waitUntil([&] {
            for (auto* image : page->findChildren<DruArtImage*>())
                if (!image->isSettled()) return false;
            return true;
        }));
        // Lets the layout follow the pictures that have just arrived, since a portrait takes no
        // space until then.
        processEvents(50);
        expectNothingCut(page);
        shoot(window, QString("dru_kit_page_%1").arg(width));
        // Takes the page with it, so the next width starts from a new page that has not been laid
        // out before.
        delete window;
    }
}

TEST_F(DruKitShotsTest, DialogPicture) {
    auto* parent = host(new DruGamePage(new QWidget), 800);
    parent->resize(800, 500);
    auto* dialog = new DruDialog("End the link?", new DruProse("Your forces stay on this device. You can link again at any time."),
                                 {new DruTextButton("Cancel", [] {}, QColor::fromRgba(DruPalette::mutedInk)),
                                  new DruTextButton("End link", [] {}, QColor(0xff, 0x6b, 0x6b))},
                                 parent);
    dialog->show();
    processEvents(50);
    // The parent is 800 wide, so this shows that the dialog keeps its own limit and does not
    // spread with the window.
    EXPECT_LE(dialog->width(), 460);
    shoot(dialog, "dru_kit_dialog");
    // Closed and deleted while its parent still exists. Deleting it also removes it from the
    // parent's children, so the teardown does not delete it again.
    dialog->close();
    delete dialog;
}

}  // namespace
}  // namespace tallyhorn::test
