/*
 * Drives the layout pick sheet, its tiles and the full-screen view with synthetic clicks and keys,
 * then checks the rich text built for missions. The sheet and the view each hand back a pending
 * result, so a test opens one, acts on widgets found by object name, lets events run and then
 * reads the result. The layout tests share a fixture holding a temporary data directory, a
 * registered image service and three layouts, A to C. The rich text tests need no shell, but they
 * do share the process-wide text scale.
 */
#include "ui/support/ui_async.h"

#include "app/reference/layout_image_service.h"
#include "app/base/service_registry.h"
#include "ui/reference/layout_fullscreen_view.h"
#include "ui/reference/layout_pick_sheet.h"
#include "ui/reference/layout_thumbnail.h"
#include "ui/reference/mission_rich_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

// Takes the lower-case letter used in file names. The result of fromBaseImage is dereferenced
// unchecked, so the name must be one it can parse.
LayoutImage layoutOf(const char* letter) {
    return *LayoutImage::fromBaseImage(std::string("hammer_anvil_layout_") + letter + ".png");
}

class LayoutControlsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        ServiceRegistry::shared().put(std::make_shared<LayoutImageService>());
        layouts_ = {layoutOf("a"), layoutOf("b"), layoutOf("c")};
    }
    void TearDown() override {
        // The override is static and would carry over into later tests, so an empty function
        // clears it even for tests that never set one.
        LayoutPickSheet::setRandomIndexForTests({});
        ShellFixture::TearDown();
        // Released after the base class has torn down, so the directory outlasts whatever that
        // step still uses.
        data_.reset();
    }
    // Puts a decodable measurement image of the layout into the cache.
    void storeImage(const LayoutImage& layout) {
        // QImage::save does not create missing folders, so the cache directory has to exist first.
        QDir().mkpath(LayoutImageService::cacheDir());
        QImage image(30, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(image.save(LayoutImageService::cacheDir() + "/" + QString::fromStdString(layout.measurementImage)));
    }
    // By name: the view has no meta-object of its own, so a typed search would match any widget.
    static LayoutFullscreenView* shownView() {
        // Hidden views are skipped, so one that has been closed but not yet deleted does not count
        // as shown. The cast relies on the object name being given to this view type alone.
        for (QWidget* view : AppRoot::current()->findChildren<QWidget*>(QStringLiteral("layoutFullscreenView")))
            if (view->isVisible()) return static_cast<LayoutFullscreenView*>(view);
        return nullptr;
    }
    // Sends press and release straight to the widget at its centre, so neither stacking nor window
    // focus matters. The release reports no buttons held, as Qt does once the last one is up. The
    // widget must not be null.
    static void tap(QWidget* widget) {
        const QPointF at = widget->rect().center();
        const QPointF global = widget->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        processEvents();
    }
    // Goes directly to the given widget, whichever one has focus; only the press is sent.
    static void key(QWidget* widget, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        processEvents();
    }
    // Tiles are named by upper-case letter, unlike the image files. Gives null when no such tile
    // is under the root.
    LayoutThumbnail* tile(const char* letter) const {
        return static_cast<LayoutThumbnail*>(root_->findChild<QWidget*>(QStringLiteral("layoutThumbnail:") + letter));
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::vector<LayoutImage> layouts_;
};

// The result must be ready at once, before any events are processed.
TEST_F(LayoutControlsTest, AnEmptyListGivesNoneWithoutASheet) {
    const auto chosen = LayoutPickSheet::show(root_, {});
    ASSERT_TRUE(chosen.isReady());
    EXPECT_EQ(chosen.result(), std::nullopt);
    EXPECT_FALSE(root_->isBottomSheetOpen());
}

// Only the preview's pick button chooses; every other way out of the preview keeps the sheet.
TEST_F(LayoutControlsTest, APreviewClosedWithoutPickingLeavesTheSheetOpen) {
    // Collects each call of the pick callback; it has to stay empty here, as closing a preview is
    // not a pick.
    std::vector<bool> heard;
    const auto chosen = LayoutPickSheet::show(root_, layouts_, std::nullopt, [&](bool random) { heard.push_back(random); });
    ASSERT_TRUE(root_->isBottomSheetOpen());
    EXPECT_EQ(root_->findChild<QLabel*>("layoutPickTitle")->text(), "Choose Layout");

    struct Way {
        const char* name;
        std::function<void(LayoutFullscreenView*)> close;
    };
    const Way ways[] = {
        {"close button", [](LayoutFullscreenView* v) { v->findChild<QPushButton*>("layoutClose")->click(); }},
        {"tap on the image", [](LayoutFullscreenView* v) { tap(v->findChild<QWidget*>("layoutViewport")); }},
        {"escape", [](LayoutFullscreenView* v) { key(v, Qt::Key_Escape); }},
    };
    // One sheet serves all the rounds, so each later round also proves that the previous way out
    // left its tiles usable.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        tap(tile("B"));
        LayoutFullscreenView* view = shownView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->findChild<QLabel*>("layoutCaption")->text(), "Layout B");
        way.close(view);
        processEvents();
        EXPECT_EQ(shownView(), nullptr);
        EXPECT_TRUE(root_->isBottomSheetOpen());
        EXPECT_FALSE(chosen.isReady());
        EXPECT_TRUE(heard.empty());
    }
}

TEST_F(LayoutControlsTest, PickingATileOrARandomDrawReturnsItsBaseImage) {
    struct Case {
        const char* name;
        bool random;
        const char* letter;
    };
    const Case cases[] = {{"tile", false, "B"}, {"random draw", true, "C"}};
    // Makes the draw predictable: with three layouts the index is 3 - 1 = 2, which is layout C,
    // the letter the random case expects.
    LayoutPickSheet::setRandomIndexForTests([](int count) { return count - 1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> heard;
        const auto chosen = LayoutPickSheet::show(root_, layouts_, std::nullopt, [&](bool random) { heard.push_back(random); });
        // Both routes lead to the same preview, so a random draw also has to be confirmed with the
        // pick button.
        if (c.random) root_->findChild<QPushButton*>("layoutDrawRandom")->click();
        else tap(tile(c.letter));
        processEvents();
        LayoutFullscreenView* view = shownView();
        ASSERT_NE(view, nullptr);
        auto* use = view->findChild<QPushButton*>("layoutUse");
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->text(), QStringLiteral("Use Layout ") + c.letter);
        use->click();
        // The letter is lowered to rebuild the file name: "B" gives hammer_anvil_layout_b.png.
        EXPECT_EQ(awaitValue(chosen, 5s), std::string("hammer_anvil_layout_") + QString(c.letter).toLower().toStdString() + ".png");
        // Exactly one call is expected, carrying false for a tapped tile and true for a draw.
        EXPECT_EQ(heard, std::vector<bool>{c.random});
        processEvents();
        EXPECT_FALSE(root_->isBottomSheetOpen());
    }
}

TEST_F(LayoutControlsTest, DismissingTheSheetGivesNone) {
    const auto chosen = LayoutPickSheet::show(root_, layouts_);
    // Dismissing has to complete the result with nullopt; a caller awaiting it would otherwise be
    // left hanging.
    ASSERT_TRUE(root_->closeTopModal());
    EXPECT_EQ(awaitValue(chosen, 5s), std::nullopt);
}

TEST_F(LayoutControlsTest, OnlyTheCurrentLayoutIsMarkedSelected) {
    struct Case {
        std::optional<std::string> current;
        const char* selected;  // null: none
    };
    const Case cases[] = {{"hammer_anvil_layout_b.png", "B"}, {std::nullopt, nullptr}};
    for (const Case& c : cases) {
        const auto chosen = LayoutPickSheet::show(root_, layouts_, c.current);
        for (const char* letter : {"A", "B", "C"}) {
            SCOPED_TRACE(letter);
            LayoutThumbnail* t = tile(letter);
            ASSERT_NE(t, nullptr);
            // The null check comes first because building a std::string from a null pointer is
            // undefined.
            const bool selected = c.selected && std::string(c.selected) == letter;
            EXPECT_EQ(t->isSelected(), selected);
            EXPECT_EQ(t->borderColour(), selected ? AppColors::accentColor() : AppColors::cardBorder());
            EXPECT_EQ(t->borderWidth(), selected ? 2 : 1);
            EXPECT_EQ(t->findChild<QWidget*>("layoutSelectedCheck") != nullptr, selected);
            EXPECT_EQ(t->height(), 92);
        }
        // The sheet is closed and events are run before the next round, since tile() searches by
        // name and could otherwise find a tile of the old sheet.
        root_->closeTopModal();
        awaitValue(chosen, 5s);
        processEvents();
    }
}

// The measurement image decides: a missing one shows the placeholder in the tile and full screen.
TEST_F(LayoutControlsTest, AMissingImageShowsThePlaceholderEverywhere) {
    // Only layout A gets a measurement image; B stays without one for the rest of the test.
    storeImage(layouts_[0]);
    LayoutThumbnail present(layouts_[0]);
    LayoutThumbnail missing(layouts_[1]);
    EXPECT_FALSE(present.showsPlaceholder());
    EXPECT_TRUE(missing.showsPlaceholder());

    // A base image on disk does not count.
    QImage(4, 4, QImage::Format_RGB32).save(LayoutImageService::cacheDir() + "/hammer_anvil_layout_b.png");
    // Asks the same tile again, so the answer must hold after the base image has appeared on disk.
    EXPECT_TRUE(missing.showsPlaceholder());

    const auto result = LayoutFullscreenView::open(root_, layouts_[1]);
    ASSERT_NE(shownView(), nullptr);
    EXPECT_TRUE(static_cast<LayoutImageFile*>(shownView()->findChild<QWidget*>(QStringLiteral("layoutImage")))->showsPlaceholder());
    EXPECT_EQ(shownView()->findChild<QPushButton*>("layoutUse"), nullptr) << "not selectable: no pick button";
    shownView()->findChild<QPushButton*>("layoutClose")->click();
    EXPECT_EQ(awaitValue(result, 5s), std::nullopt);
}

TEST_F(LayoutControlsTest, ATileWithoutAnActionOpensTheLayoutFullScreenAndZoomStaysWithinOneToSix) {
    // The empty action is what makes a tap open the full-screen view. The root is the parent and
    // owns the tile.
    auto* thumb = new LayoutThumbnail(layouts_[2], 92, LayoutThumbnail::imageAspectRatio, false, {}, root_);
    thumb->setGeometry(0, 0, 100, thumb->heightForWidth(100));
    thumb->show();
    EXPECT_EQ(thumb->heightForWidth(1535), 1961);
    tap(thumb);
    LayoutFullscreenView* view = shownView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QPushButton*>("layoutUse"), nullptr);
    // 0.2 is raised to 1, 3 is kept and 40 is cut to 6. The order matters: the loop ends at the
    // upper limit, which the minus key check below starts from.
    for (double ask : {0.2, 3.0, 40.0}) {
        view->setZoom(ask);
        EXPECT_EQ(view->zoom(), std::clamp(ask, 1.0, 6.0));
    }
    key(view, Qt::Key_Minus);
    EXPECT_LT(view->zoom(), 6.0);
    view->close(std::nullopt);
}

TEST(MissionRichText, QuotesAreStraightenedBeforeTheMarkupIsRead) {
    // The curly quotes sit right against the asterisks, and a curly apostrophe lies inside the
    // bold run. The joined text must have straight quotes and no asterisks, with the bold span
    // holding only the words between the markers.
    const auto spans = MissionRichText::parsedSpans(QString::fromUtf8("\u201C**Hold\u2019s**\u201D line"), 13);
    QString joined;
    for (const MissionSpan& s : spans) joined += s.text;
    EXPECT_EQ(joined, "\"Hold's\" line");
    const auto bold = std::find_if(spans.begin(), spans.end(), [](const MissionSpan& s) { return s.style == SpanStyle::bold; });
    ASSERT_NE(bold, spans.end());
    EXPECT_EQ(bold->text, "Hold's");
}

TEST(MissionRichText, TextScaleSetsPlainAndMarkedRunsAlike) {
    // Sizes are given unscaled: 13 at a scale of 1.5 becomes the 19.5 expected below.
    TextStyle::setScale(1.5);
    std::unique_ptr<QLabel> label(MissionRichText::rich(QStringLiteral("Score **5VP** per objective")));
    EXPECT_DOUBLE_EQ(label->property("fontPixelSize").toDouble(), 19.5);
    EXPECT_TRUE(label->text().contains("font-size:19.5px;font-weight:700")) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains("color:" + AppColors::primaryText().name() + ";font-size:19.5px"));
    EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A plain span carries no size of its own, while a marked one carries the scaled size.
    for (const MissionSpan& s : MissionRichText::parsedSpans("plain **bold**", 13))
        EXPECT_EQ(s.fontSize, s.style == SpanStyle::plain ? std::nullopt : std::optional<double>(19.5));
    // The scale is shared by the whole process, so it is put back for later tests. The checks
    // above are EXPECTs, so a failed one still reaches this line.
    TextStyle::setScale(1.0);
}

TEST(MissionRichText, CaptionsAndBadgesCarryTheirText) {
    // The widgets are built without a parent, so the unique_ptr owns each one.
    std::unique_ptr<QWidget> mode(MissionRichText::modeLabel("Actions"));
    EXPECT_EQ(mode->findChild<QLabel*>("missionModeLabelText")->text(), "ACTIONS");
    std::unique_ptr<QWidget> badge(MissionRichText::vpBadge("8 VP"));
    EXPECT_EQ(badge->findChild<QLabel*>("missionVpBadgeText")->text(), "8 VP");
    std::unique_ptr<QWidget> separator(MissionRichText::orSeparator());
    EXPECT_EQ(separator->findChild<QLabel*>()->text(), "OR");
    EXPECT_EQ(separator->layout()->contentsMargins().left(), 24);
    std::unique_ptr<QWidget> line(MissionRichText::labeled("When", "End of **your** turn"));
    const QString html = static_cast<QLabel*>(line.get())->text();
    // The colon and the space after it belong to the bold label run, not to the text that follows.
    EXPECT_TRUE(html.contains("font-weight:700;\">When: </span>")) << html.toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
