// A real datasheet turned into a calculator target through the reference built from installed
// catalogues.
#include "app/reference/catalogue_reference_provider.h"
#include "core/dice/reference_target.h"
#include "core/gamedata/game_profiles.h"

#include "../gamedata/game_data_test_support.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

TEST(ReferenceTargetRealData, IntercessorSquadBecomesFiveToughnessFourModels) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");
    ScopedDataDirectory dir;
    const QString systemId = QStringLiteral("wh40k-10e_main");
    // The provider gets the id "wh40k-10e_main", so the catalogues have to lie under BSData in a
    // directory of exactly that name.
    const QString target = dir.filePath("BSData/" + systemId);
    QDir().mkpath(target);
    // Only links to the top-level entries are made; the iterator does not go into subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(data))
        QFile::link(QString::fromStdString(entry.path().string()), target + "/" + QString::fromStdString(entry.path().filename().string()));
    GameProfile profile = GameProfiles::forSystemId("wh40k-10e");
    // The kind is set on this local copy of the profile, which must happen before the provider is
    // built from it.
    profile.referenceKind = ReferenceKind::catalogueDerived;
    auto provider = std::make_shared<CatalogueReferenceProvider>(systemId.toStdString(), profile);

    const std::vector<Unit> units = awaitFuture(provider->getAllUnits());
    const auto it = std::find_if(units.begin(), units.end(), [](const Unit& u) { return u.name == "Intercessor Squad"; });
    // Ends the test here, because it->id and it->name below must not be read from the end
    // iterator.
    ASSERT_NE(it, units.end()) << "no Intercessor Squad among " << units.size() << " units";
    const UnitDetails details = awaitFuture(provider->getUnitDetails(it->id));
    ASSERT_FALSE(details.empty());
    const nlohmann::ordered_json t = referenceUnitToCustomTarget(it->name, details.toJson());
    EXPECT_EQ(t["name"], "Intercessor Squad");
    // On failure the first 2000 characters of the source details are printed, enough to see what
    // the model count was read from.
    EXPECT_EQ(t["number"], 5) << details.toJson().dump().substr(0, 2000);
    EXPECT_EQ(t["toughness"], 4);
    EXPECT_EQ(t["wounds"], 2);
    EXPECT_EQ(t["save"], 3);
    EXPECT_EQ(t["invul"], 0);
    // Points change with the installed data, so only a value above zero is asked for.
    EXPECT_GT(t["points"].get<int>(), 0);
}

}  // namespace
}  // namespace tallyhorn::test
