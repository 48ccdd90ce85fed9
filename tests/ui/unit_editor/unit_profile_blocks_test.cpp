// The unit editor's stat line under a profile: every stat the unit has, none the data leaves
// blank (a Carnifex has no invulnerable save: no bare "InSv:").
#include "ui/unit_editor/unit_profile_blocks.h"

#include "core/gamedata/profile.h"

#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

QString plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

TEST(UnitProfileBlocks, TheStatLineNamesTheStatsTheUnitHas) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stats;
        const char* line;
    };
    const Case cases[] = {
        {"a blank invulnerable save",
         {{"M", "8\""}, {"T", "9"}, {"SV", "2+"}, {"W", "8"}, {"LD", "8+"}, {"OC", "3"}, {"InSv", ""}},
         "M: 8\" T: 9 SV: 2+ W: 8 LD: 8+ OC: 3"},
        {"an invulnerable save", {{"M", "6\""}, {"SV", "3+"}, {"InSv", "4+"}}, "M: 6\" SV: 3+ InSv: 4+"},
        {"a value of spaces only", {{"M", "6\""}, {"InSv", "  "}}, "M: 6\""},
        {"a weapon's range and keywords on the first line", {{"Range", "24\""}, {"Keywords", "-"}, {"A", "2"}}, "A: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        p.name = "Unit";
        for (const auto& [n, v] : c.stats) p.characteristics.emplace_back(n, "", v);
        EXPECT_EQ(plain(UnitProfileBlocks::secondLineHtml(p)), QString::fromUtf8(c.line));
    }
}

}  // namespace
}  // namespace tallyhorn
