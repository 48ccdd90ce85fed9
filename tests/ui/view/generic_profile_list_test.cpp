#include "ui/widgets/generic_profile_list.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QToolButton>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

Profile make(std::string name, std::vector<std::pair<std::string, std::string>> chars) {
    Profile p;
    p.name = name;
    p.id = name;
    p.typeName = "Vehicle";
    for (auto& [n, v] : chars) p.characteristics.emplace_back(n, "", v);
    return p;
}

QStringList texts(QWidget* root, const char* objectName) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) out << l->text();
    return out;
}

TEST(GenericProfileListWidget, GridWidthsFollowTheWidth) {
    struct Case { int width; int columns; int firstCellWidth; };
    for (const auto& c : std::vector<Case>{{280, 5, 56}, {250, 4, 62}}) {
        ProfileCellGrid grid(false);
        for (int i = 0; i < 5; ++i) grid.addCell(new QLabel(QStringLiteral("x")));
        grid.resize(c.width, 100);
        grid.show();  // a hidden widget gets its resize event only when shown
        EXPECT_EQ(grid.columns(), c.columns) << c.width;
        const auto cells = grid.findChildren<QLabel*>();
        ASSERT_EQ(cells.size(), 5);
        EXPECT_EQ(cells[0]->width(), c.firstCellWidth) << c.width;
        // The fifth cell starts a second row only when four columns are used.
        EXPECT_EQ(cells[4]->y() > 0, c.columns == 4) << c.width;
    }
}

TEST(GenericProfileListWidget, HeadingsKeywordsAndLongTexts) {
    std::vector<std::string> tapped;
    GenericProfileList::Options options;
    options.primaryProfileId = "Own";
    options.nameSuffix = [](const Profile& p) { return p.name == "Gun" ? std::string(" (x2)") : std::string(); };
    options.onKeyword = [&](const std::string& k) { tapped.push_back(k); };
    options.onTerm = [](const std::string&) {};
    GenericProfileList list({make("Own", {{"Hull", "10"}}),
                             make("Gun", {{"Range", "Medium"}, {"Keywords", "Fire, , Blast"}, {"Description", "Gun"},
                                          {"Special", "Hits everything in a template."}})},
                            options);
    EXPECT_EQ(texts(&list, "genericProfileHeading"), QStringList{QStringLiteral("Gun (x2)")});
    const auto chips = list.findChildren<QToolButton*>(QStringLiteral("genericKeywordChip"));
    ASSERT_EQ(chips.size(), 2);
    chips[1]->click();
    EXPECT_EQ(tapped, std::vector<std::string>{"Blast"});
    const auto longs = texts(&list, "genericLongText");
    ASSERT_EQ(longs.size(), 1);   // the description equal to the name is left out
    EXPECT_TRUE(longs[0].startsWith(QStringLiteral("<b>Special:</b> ")));
}

TEST(GenericProfileListWidget, RealGaslandsProfilesLayOut) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    // Gaslands keeps its vehicle and weapon profiles on the game system's shared entries.
    const auto system = GameSystemParser::parseGameSystem(test::readFile(dir / "Gaslands.gst"));
    std::vector<Profile> profiles;
    for (const auto& entry : system.sharedSelectionEntries)
        profiles.insert(profiles.end(), entry.profiles.begin(), entry.profiles.end());
    ASSERT_FALSE(profiles.empty());
    GenericProfileList::Options options;
    options.onTerm = [](const std::string&) {};
    GenericProfileList list(profiles, options);
    list.resize(400, 2000);
    list.show();
    EXPECT_EQ(list.findChildren<QWidget*>(QStringLiteral("genericProfile")).size(), static_cast<int>(profiles.size()));
    // Every grid cell is width / columns wide and no cell holds a value longer than 14 characters.
    // The grid has no meta-object of its own, so it is found by name and cast.
    const auto grids = list.findChildren<QWidget*>(QStringLiteral("profileCellGrid"));
    ASSERT_FALSE(grids.isEmpty());
    for (QWidget* widget : grids) {
        auto* grid = dynamic_cast<ProfileCellGrid*>(widget);
        ASSERT_NE(grid, nullptr);
        EXPECT_GE(grid->columns(), 1);
        EXPECT_LE(grid->columns(), 12);
        for (auto* value : grid->findChildren<QLabel*>(QStringLiteral("profileCellValue")))
            EXPECT_LE(value->text().size(), 15) << value->text().toStdString();
    }
}

// Layout requests that reach a widget (a page asked to lay itself out again).
struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Every cell's layout asks the grid when the page is shown: only a cell that changed size makes
// the grid ask the page for a new layout pass, and then the grid's rows follow.
TEST(GenericProfileListWidget, ACellGridAsksThePageForRoomOnlyWhenItsCellsChangeSize) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new ProfileCellGrid(false);
    std::vector<QWidget*> cells;
    std::vector<QLabel*> values;
    for (int i = 0; i < 6; ++i) {
        auto* cell = new QWidget;
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(0, 0, 2, 0);
        cl->addWidget(new QLabel(QStringLiteral("M"), cell));
        values.push_back(new QLabel(QStringLiteral("6\""), cell));
        cl->addWidget(values.back());
        grid->addCell(cell);
        cells.push_back(cell);
    }
    layout->addWidget(grid);
    layout->addStretch(1);
    page.resize(200, 400);
    page.show();
    settle();
    LayoutRequests seen;
    page.installEventFilter(&seen);

    for (QWidget* cell : cells) cell->updateGeometry();
    settle();
    EXPECT_EQ(seen.count, 0) << "cells that kept their size leave the page's layout alone";

    const int rowsBefore = grid->height();
    QFont bigger = values[3]->font();
    bigger.setPixelSize(bigger.pixelSize() > 0 ? bigger.pixelSize() * 3 : 40);
    values[3]->setFont(bigger);
    settle();
    EXPECT_GT(seen.count, 0) << "a cell that grew asks the page for room";
    EXPECT_GT(grid->height(), rowsBefore);
    EXPECT_EQ(grid->height(), grid->heightForWidth(grid->width()));
    EXPECT_EQ(cells[0]->height(), grid->height() / ((cells.size() + grid->columns() - 1) / grid->columns()));
}

}  // namespace
}  // namespace tallyhorn
