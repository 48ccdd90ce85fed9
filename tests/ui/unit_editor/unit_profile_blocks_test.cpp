// The unit editor's stat line under a profile: every stat the unit has, none the data leaves
// blank (a Carnifex has no invulnerable save: no bare "InSv:").
#include "ui/unit_editor/unit_profile_blocks.h"

#include "core/gamedata/profile.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Checks the stat line and the widget block built for unit profiles, comparing visible results
// instead of markup. The first test fills a profile from each case and reduces the returned HTML,
// through this function, to text with single spaces and trimmed ends, so tags and line breaks in
// the markup do not matter. The second builds a block from three profiles and measures each of its
// labels against a fresh QLabel set up the same way.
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
    // A stat with an empty or spaces-only value drops out with its name. In the last case Range is
    // left out although it holds 24", so blankness is not the only ground for skipping.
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

// The block's texts keep the heights they were measured at; each answers what a plain wrapped
// label of the same text, format and font answers, also once its text changed.
TEST(UnitProfileBlocks, TheBlocksTextsWrapToTheHeightsOfPlainLabels) {
    Profile unit;
    unit.name = "Intercessor";
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{{"M", "6\""}, {"T", "4"}, {"SV", "3+"}, {"W", "2"}})
        unit.characteristics.emplace_back(n, "", v);
    Profile rifle;
    rifle.name = "Bolt rifle";
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"Range", "24\""}, {"A", "2"}, {"BS", "3+"}, {"Keywords", "Assault, Heavy"}, {"Description", "Fires **twice** at half range."}})
        rifle.characteristics.emplace_back(n, "", v);
    Profile oath;
    oath.name = "Oath of Moment";
    oath.characteristics.emplace_back("Description", "",
                                      "At the start of your Command phase, select one unit from your opponent's army; each time a "
                                      "model from your army makes an attack that targets that unit, you can re-roll the Hit roll.");
    QWidget host;
    QWidget* block = UnitProfileBlocks::wh40kProfiles({unit, rifle, oath}, true, &host);
    const QList<QLabel*> labels = block->findChildren<QLabel*>();
    // Stops here on too few labels, since the loop below would otherwise pass with little or
    // nothing compared.
    ASSERT_GE(labels.size(), 5);
    bool rich = false;
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        EXPECT_TRUE(label->wordWrap());
        rich = rich || label->textFormat() == Qt::RichText;
        // The reference has no parent to inherit from, so whatever affects its height is copied
        // before it is measured.
        QLabel same(label->text());
        same.setTextFormat(label->textFormat());
        same.setWordWrap(true);
        same.setAlignment(label->alignment());
        same.setFont(label->font());
        same.setContentsMargins(label->contentsMargins());
        // 90 and 240 come back after 600: a height kept for one width must not be answered for
        // another, and a repeated question must get the right answer again.
        for (int width : {90, 240, 600, 90, 240}) EXPECT_EQ(label->heightForWidth(width), same.heightForWidth(width)) << width;
        const QString longer = label->text() + QStringLiteral(" and a few more words that wrap once more");
        // Asks again at widths already measured, so a height kept from the shorter text would show
        // up as a difference.
        label->setText(longer);
        same.setText(longer);
        for (int width : {90, 240}) EXPECT_EQ(label->heightForWidth(width), same.heightForWidth(width)) << width << " after the text changed";
    }
    EXPECT_TRUE(rich) << "the stat and description lines are rich text";
}

}  // namespace
}  // namespace tallyhorn
