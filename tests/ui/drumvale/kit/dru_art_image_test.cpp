// The art image and the faction name: art-free forms at once, placeholders while loading,
// pictures once there, late answers dropped, no flicker on rebuilds, the emblem's disc.

#include "ui/drumvale/kit/dru_art_image.h"

#include "ui/drumvale/style/dru_style.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

// Drives the art image and the faction name through loading, success and failure, using the
// fixture's picture table as the network. The table counts downloads by address and can hold them,
// so a test decides when and in which order answers arrive. Art has to be registered before a
// widget that should find it is built. Answers reach the widgets through the event loop, so
// results are awaited with waitUntil, while checks made straight after construction or a refresh
// prove that no waiting was needed. Widgets sit in a shown window wherever their visibility is
// checked.
class DruArtImageTest : public DruKitTest {};

// The resolver captures the entry id by value, since it can run after this call has returned, once
// the art index is there. Either widget may be null, which selects the form without it.
DruArtImage::Options portraitOf(const std::string& system, const std::string& entryId, QWidget* placeholder, QWidget* fallback) {
    DruArtImage::Options o;
    o.gameSystemId = system;
    o.resolver = [entryId](const DruArtIndex& index) { return index.portraitByEntryId(entryId); };
    o.placeholder = placeholder;
    o.fallback = fallback;
    return o;
}

TEST_F(DruArtImageTest, ArtFreeFormsShowAtOnce) {
    // Another game, and Drumvale before the art service is registered: settled at once.
    const std::string systems[] = {"wh40k-10e_main", druSystem};
    for (const auto& system : systems) {
        auto* withFallback = new DruArtImage(portraitOf(system, "captain", new QLabel("wait"), new QLabel("none")));
        host(withFallback);
        EXPECT_TRUE(withFallback->isSettled()) << system;
        EXPECT_TRUE(withFallback->options().fallback->isVisible()) << system;
        EXPECT_FALSE(withFallback->options().placeholder->isVisible()) << system;
        // With no fallback to switch to, the placeholder itself is the art-free form and stays
        // visible.
        auto* placeholderOnly = new DruArtImage(portraitOf(system, "captain", new QLabel("wait"), nullptr));
        host(placeholderOnly);
        EXPECT_TRUE(placeholderOnly->options().placeholder->isVisible()) << system;
    }
    // Registered only now, so the loop above ran without a service. What remains to show is that
    // another game asks for no download even when the service exists.
    registerArt();
    auto* other = new DruArtImage(portraitOf("wh40k-10e_main", "captain", nullptr, new QLabel("none")));
    EXPECT_TRUE(other->isSettled());
    EXPECT_TRUE(pictures.calls.empty());
}

TEST_F(DruArtImageTest, PlaceholderWhileLoadingThenThePicture) {
    registerArt();
    // Set before the image is built, because the downloader looks at this flag when it is called
    // and otherwise answers at once, leaving no loading state to observe.
    pictures.holdAll = true;
    auto* portrait = DruArtImage::unit(druSystem, std::string("captain"));
    host(portrait);
    EXPECT_FALSE(portrait->isSettled());
    EXPECT_EQ(portrait->sizeHint(), QSize(0, 0));  // the space collapses until the picture arrives
    pictures.release(artBase + "/units/captain-s.webp");
    ASSERT_TRUE(waitUntil([&] { return portrait->showsPicture(); }));
    EXPECT_EQ(portrait->sizeHint(), QSize(40, 40));
    // The decode width is in device pixels: 40 at a ratio of 1, 60 at a ratio of 1.5.
    EXPECT_EQ(portrait->decodeWidth(), qRound(40 * portrait->devicePixelRatioF()));
    EXPECT_EQ(portrait->options().borderRadius, 6);
    EXPECT_EQ(portrait->options().fit, DruArtImage::Fit::cover);

    // Known picture and loaded index: a second image shows it in its first frame.
    auto* again = DruArtImage::unit(druSystem, std::string("captain"));
    // No events run between construction and this check, so the picture has to come from what is
    // already known. The count below stays at 1, as the second image downloads nothing.
    EXPECT_TRUE(again->showsPicture());
    EXPECT_EQ(pictures.calls[artBase + "/units/captain-s.webp"], 1);
}

TEST_F(DruArtImageTest, OnlyTheNewestRequestIsShown) {
    registerArt();
    pictures.holdAll = true;
    auto* image = new DruArtImage(portraitOf(druSystem, "captain", nullptr, nullptr));
    host(image);
    image->setOptions(portraitOf(druSystem, "spearmen", nullptr, nullptr));
    const std::string older = artBase + "/units/captain-s.webp", newer = artBase + "/units/spearmen-s.jpg";
    // Both requests must be waiting here, since release ignores an address that is not held and
    // the order below would then prove nothing.
    ASSERT_TRUE(pictures.held.count(older) && pictures.held.count(newer));
    pictures.release(newer);
    ASSERT_TRUE(waitUntil([&] { return image->showsPicture(); }));
    pictures.release(older);  // answers late
    // Gives the late answer time to arrive, so that a wrong replacement would show in the check
    // below.
    processEvents(20);
    ASSERT_TRUE(image->shownFile());
    // The cache file name is derived from the address, so it tells which of the two pictures is on
    // show.
    EXPECT_EQ(*image->shownFile(), DruArtService::cacheDirectory() + "/" + DruArtService::cacheFileName(newer));
}

TEST_F(DruArtImageTest, RebuildingWithTheSameInputsKeepsThePicture) {
    registerArt();
    auto* image = DruArtImage::unit(druSystem, std::string("captain"));
    host(image);
    ASSERT_TRUE(waitUntil([&] { return image->showsPicture(); }));
    const auto shown = image->shownFile();
    // No events run between these calls and the checks, so even a brief return to the loading
    // state would fail the test.
    for (int i = 0; i < 3; ++i) image->refresh();
    EXPECT_TRUE(image->showsPicture());
    EXPECT_EQ(image->shownFile(), shown);
    EXPECT_EQ(pictures.calls[artBase + "/units/captain-s.webp"], 1);
}

TEST_F(DruArtImageTest, NoPictureOrAnUndecodableFileShowsTheFallback) {
    registerArt();
    // The download itself succeeds and yields a file, but decoding fails. That is why this case
    // expects a shown file and yet no picture, while the other two have no file at all.
    pictures.bodies[artBase + "/units/captain-s.webp"] = "these bytes are no picture";
    struct {
        std::string entryId;
        bool hasFile;
    } cases[] = {{"captain", true}, {"beast", false}, {"nobody", false}};
    for (const auto& c : cases) {
        auto* image = new DruArtImage(portraitOf(druSystem, c.entryId, new QLabel("wait"), new QLabel("none")));
        host(image);
        ASSERT_TRUE(waitUntil([&] { return image->isSettled(); })) << c.entryId;
        EXPECT_EQ(image->shownFile().has_value(), c.hasFile) << c.entryId;
        EXPECT_FALSE(image->showsPicture()) << c.entryId;
        EXPECT_TRUE(image->options().fallback->isVisible()) << c.entryId;
    }
}

TEST_F(DruArtImageTest, BrightEmblemsGetADarkDiscAndAReducedPicture) {
    registerArt();
    struct {
        QRgb colour;
        bool disc;
    } cases[] = {{0xFF5FD4E0, true}, {0xFF808080, false}};
    for (const auto& c : cases) {
        // Both cases use the same faction and picture, so only the accent passed in decides about
        // the disc. At size 50 the bright one is inset by 0.24 * 50 = 12, the grey one by 0.
        auto* emblem = DruArtImage::faction(druSystem, std::string("Iron Court"), QColor::fromRgba(c.colour), 50);
        host(emblem);
        ASSERT_TRUE(waitUntil([&] { return emblem->showsPicture(); }));
        EXPECT_EQ(emblem->options().backing.has_value(), c.disc);
        if (c.disc) {
            EXPECT_EQ(emblem->options().backing->rgba(), 0xFF16151Cu);
        }
        EXPECT_DOUBLE_EQ(emblem->pictureInset(), c.disc ? 0.24 * 50 : 0.0);
        EXPECT_EQ(emblem->options().fit, DruArtImage::Fit::contain);
    }
}

TEST_F(DruArtImageTest, FactionNamesTakeTheirReadableAccent) {
    // Iron Court's accent black, drawn readable on the panel: every channel at one half.
    const std::string art = drumvale::artJson(artBase);
    std::string black = art;
    black.replace(black.find("#5fd4e0"), 7, "#000000");
    // Written before the service is registered, so that the service reads the black accent and not
    // the fixture's own.
    writeStringAtomic(data_.path() + "/BSData/" + QString::fromStdString(druSystem) + "/meta/art.json", black);
    registerArt();
    const QColor panel = QColor::fromRgba(DruPalette::panel);
    auto* iron = new DruFactionName("Iron Court", druSystem, panel, QFont(), QColor(Qt::white));
    auto* wild = new DruFactionName("Wild Kin", druSystem, panel, QFont(), QColor(Qt::white));
    auto* plain = new DruFactionName("Iron Court", std::string("wh40k-10e_main"), panel, QFont(), QColor(Qt::white));
    // Iron Court's change of colour is the sign that the art has loaded. Before that, white on the
    // other two names would say nothing.
    ASSERT_TRUE(waitUntil([&] { return iron->shownColour() != QColor(Qt::white); }));
    // Half is not an exact 8-bit value: 127/255 is about 0.498 and 128/255 about 0.502. A
    // tolerance of one step accepts both and rejects 126 and 129.
    EXPECT_NEAR(iron->shownColour().redF(), 0.5, 1.0 / 255);
    EXPECT_NEAR(iron->shownColour().greenF(), 0.5, 1.0 / 255);
    EXPECT_NEAR(iron->shownColour().blueF(), 0.5, 1.0 / 255);
    EXPECT_EQ(wild->shownColour(), QColor(Qt::white));   // no accent: the style's colour
    EXPECT_EQ(plain->shownColour(), QColor(Qt::white));  // another game
    // These have no host window, and the fixture's teardown deletes host windows only, so the test
    // frees them itself.
    delete iron;
    delete wild;
    delete plain;
}

}  // namespace
}  // namespace tallyhorn::test
