// Stat icons: names without stars, the lookup handed to builders (none without art), icons of
// a loaded index in the first build, the name where the art has no picture, the term tip.

#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_term_tip.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QLabel>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

class DruStatIconTest : public DruKitTest {};

TEST_F(DruStatIconTest, NamesLoseTrailingStarsAndBlanks) {
    for (const char* name : {"Martial", " Martial ", "Martial**", " Martial * "}) EXPECT_EQ(DruStatIcon::nameOf(name), "Martial") << name;
    EXPECT_EQ(DruStatIcon::nameOf("Ar*mor"), "Ar*mor");
}

TEST_F(DruStatIconTest, BuildersGetNoLookupWithoutArt) {
    int builds = 0;
    std::vector<bool> lookups;
    const auto builder = [&](QWidget*, const std::optional<DruStatIcons::Lookup>& lookup) -> QWidget* {
        ++builds;
        lookups.push_back(lookup.has_value());
        return new QLabel("stats");
    };
    DruStatIcons beforeService(druSystem, builder);
    registerArt();
    DruStatIcons otherGame(std::string("wh40k-10e_main"), builder);
    EXPECT_EQ(lookups, (std::vector<bool>{false, false}));
    EXPECT_EQ(DruStatIcons::service(std::string("wh40k-10e_main")), nullptr);
    EXPECT_NE(DruStatIcons::service(druSystem), nullptr);

    // An index without stat icons gives no lookup either.
    const DruArtIndex bare(DruArt::fromJson(nlohmann::ordered_json::parse(R"({"stats": {"martial": {"icon": 5}}})")), std::nullopt);
    EXPECT_FALSE(DruStatIcons::fromIndex(druSystem, &bare));
    EXPECT_FALSE(DruStatIcons::fromIndex(druSystem, nullptr));
}

TEST_F(DruStatIconTest, ALoadedIndexGivesIconsInTheFirstBuild) {
    auto& service = registerArt();
    awaitValue(service.forSystem(druSystem));
    std::vector<QString> withIcon;
    DruStatIcons icons(druSystem, [&](QWidget*, const std::optional<DruStatIcons::Lookup>& lookup) -> QWidget* {
        EXPECT_TRUE(lookup);
        auto* row = new QWidget;
        for (const char* stat : {"Martial", "Armor**", "Aim", "Dodge"}) {
            if (QWidget* icon = (*lookup)(stat)) {
                icon->setParent(row);
                withIcon.push_back(static_cast<DruStatIcon*>(icon)->label());
            }
        }
        return row;
    });
    EXPECT_TRUE(icons.hasLookup());
    EXPECT_EQ(withIcon, (std::vector<QString>{"Martial", "Armor"}));
}

TEST_F(DruStatIconTest, IconsAreTintedAndTippedAndFallBackToTheirName) {
    registerArt();
    auto* martial = new DruStatIcon(druSystem, "Martial*", 18, QColor(0x56, 0xd2, 0xe6));
    auto* dodge = new DruStatIcon(druSystem, "Dodge", 18);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(martial);
    layout->addWidget(dodge);
    host(row);
    ASSERT_TRUE(waitUntil([&] { return martial->image()->showsPicture() && dodge->image()->isSettled(); }));
    EXPECT_EQ(martial->image()->options().tint->rgb(), QColor(0x56, 0xd2, 0xe6).rgb());
    EXPECT_EQ(dodge->image()->options().tint->rgb(), AppColors::secondaryText().rgb());
    EXPECT_FALSE(dodge->image()->showsPicture());
    EXPECT_TRUE(dodge->image()->options().fallback->isVisible());
    // The tip shows even for a term without a summary; a term's summary joins it once the
    // glossary is read (the name alone stands until then).
    ASSERT_TRUE(waitUntil([&] { return martial->tip()->hasTip(); }));
    waitUntil([&] { return martial->tip()->tipMessage() == "Martial\nSkill in close combat."; });
    EXPECT_EQ(martial->tip()->tipMessage(), "Martial\nSkill in close combat.");
    EXPECT_TRUE(dodge->tip()->hasTip());
    EXPECT_EQ(dodge->tip()->tipMessage(), "Dodge");
    shoot(row, "dru_stat_icons");
}

}  // namespace
}  // namespace tallyhorn::test
