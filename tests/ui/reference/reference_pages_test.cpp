// The reference pages a player opens from the Reference tab: faction, detachment, catalogue unit
// and rule-book pages, the stratagem list with its phase chips, the rules cards and markup prose,
// over small fixture providers and (when present) the real catalogues.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/layout_image_service.h"
#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "app/util/qt_text.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_search_service.h"
#include "app/reference/reference_source_resolver.h"
#include "core/reference/unit_details.h"
#include "core/util/text_utils.h"
#include "support/test_data.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/game_term_description.h"
#include "ui/reference/layout_thumbnail.h"
#include "ui/reference/markup_text.h"
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_faction_detail_screen.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_page_storage.h"
#include "ui/reference/reference_primary_missions_screen.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_rule_book_screens.h"
#include "ui/reference/reference_rules_widgets.h"
#include "ui/reference/reference_screens.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_secondary_missions_screen.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/reference/stratagems_widget.h"
#include "ui/base/navigator.h"
#include "ui/widgets/scroll_anchor.h"
#include "ui/widgets/wrap_label.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// The row is moved into a shared pointer to const JSON, so a unit made without a row carries an
// empty object rather than a null pointer. Code that looks for a key such as "category" or
// "points" then finds no key, instead of having no row to ask.
Unit unit(const std::string& id, const std::string& name, ReferenceJson row = ReferenceJson::object()) {
    return Unit{id, name, std::make_shared<const ReferenceJson>(std::move(row))};
}

// The cost of 1 and the effect text are fixed here, which is why the tile tests expect "1 CP" and
// "Effect: Something happens." whatever the stratagem. The key names whose turn it is and may be
// empty, and the when text may be the sole hint at a phase when the phase list is empty.
Stratagem stratagem(std::string id, std::string name, std::string key, std::vector<std::string> phases, std::string when = {}) {
    Stratagem s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.key = std::move(key);
    s.phases = std::move(phases);
    s.whenRules = std::move(when);
    s.cpCost = 1;
    s.effectRules = "Something happens.";
    return s;
}

// Answers of a small faction, a detachment and the rule books; any query can be made to fail.
class PagesProvider : public ReferenceDataProvider {
public:
    // While this holds a text, the queries answered below come back as failed futures carrying it
    // in a runtime_error. Pages that quote the cause show it, as in "Failed to load faction data:
    // boom". A test resets it before clicking Retry, so that the same page can then load.
    std::optional<std::string> failure;
    std::vector<Unit> units;
    std::vector<std::string> detachments{"Gladius Task Force", "Ironstorm Spearhead"};
    std::vector<Stratagem> stratagems;
    std::vector<Stratagem> generic;
    std::vector<Enhancement> enhancements;
    std::vector<std::string> uniqueKeywords;
    std::vector<DetachmentRule> detachmentRules{{"dr-1", "Combat Doctrines", "**Devastator** doctrine first."}};
    std::vector<RuleSection> rootSections{{"movement", "Movement", 0}, {"shooting", "Shooting", 1}};
    std::vector<RuleContainer> containers;
    // Left unset, or set to an empty object, this gives details without a single field, which the
    // unit page reports as "No reference found for ...". To test a broken load, set the failure
    // instead.
    std::optional<ReferenceJson> details;
    // The two counters go up on the call itself, before a failure is considered, so a count of 0
    // proves that a page did not ask at all, not merely that it dropped the answer.
    int containerQueries = 0;
    int genericQueries = 0;

    // Both branches return a future that is already settled, so a page can have its data before an
    // event is handled. Whether the answer fails is decided when the query is made: a change to
    // the failure or to the fixture's fields reaches a page at its next query, not through a
    // future it already holds.
    template <class T>
    Future<T> answer(T value) {
        if (failure) return Future<T>::failed(std::make_exception_ptr(std::runtime_error(*failure)));
        return Future<T>::ready(std::move(value));
    }
    Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string) override {
        return answer(std::vector<ArmyRule>{{"ar-1", "Oath of Moment", "Re-roll hit rolls."}});
    }
    Future<std::vector<std::string>> getDetachmentsByFaction(std::string) override { return answer(detachments); }
    Future<std::vector<std::pair<std::string, std::int64_t>>> getDetachmentPoints(std::string) override {
        return answer(std::vector<std::pair<std::string, std::int64_t>>{{"Gladius Task Force", 75}});
    }
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getDetachmentDispositionLabels() override {
        return answer(std::vector<std::pair<std::string, std::vector<std::string>>>{{"Ironstorm Spearhead", {"Purge", "Take and Hold"}}});
    }
    Future<std::vector<Unit>> getUnitsByFaction(std::string, bool) override { return answer(units); }
    Future<std::vector<DetachmentRule>> getDetachmentRules(std::string) override { return answer(detachmentRules); }
    Future<std::vector<Enhancement>> getEnhancementsByDetachment(std::string) override { return answer(enhancements); }
    Future<std::vector<Stratagem>> getStratagemsByDetachment(std::string) override { return answer(stratagems); }
    Future<std::vector<std::string>> getDetachmentUniqueKeywords(std::string) override { return answer(uniqueKeywords); }
    // A query with a section id gets no subsections, so a page opened on one section has its
    // containers as its content, while the root page has the section list.
    Future<std::vector<RuleSection>> getCoreRuleSections(std::optional<std::string> id) override {
        return answer(id ? std::vector<RuleSection>{} : rootSections);
    }
    Future<std::vector<RuleSection>> getChapterApprovedSections(std::optional<std::string> id) override {
        return answer(id ? std::vector<RuleSection>{} : std::vector<RuleSection>{{"ca-missions", "Mission Rules", 0}});
    }
    Future<std::vector<RuleContainer>> getSectionContainers(std::string) override {
        ++containerQueries;
        return answer(containers);
    }
    Future<std::vector<Stratagem>> getGenericStratagems() override {
        ++genericQueries;
        return answer(generic);
    }
    // The details are rebuilt for each call by copying the fixture's fields one key at a time, so
    // a page gets its own object and the JSON held here stays as the test set it.
    Future<UnitDetails> getUnitDetails(std::string) override {
        UnitDetails out;
        if (details)
            for (auto it = details->begin(); it != details->end(); ++it) out.setOwned(it.key(), it.value());
        return answer(std::move(out));
    }
};

// Labels that carry a "plainText" property are read through it, because their text() may hold
// markup. The search goes through the whole subtree and takes hidden labels too, so lines inside a
// closed tile can be read. Tests compare the whole list, which makes a missing, extra or reordered
// label fail.
QStringList labelTexts(const QWidget* root, const QString& name) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>(name)) out << (l->property("plainText").isValid() ? l->property("plainText").toString() : l->text());
    return out;
}

QStringList tileNames(const std::vector<ReferenceExpandTile*>& tiles) {
    QStringList out;
    for (auto* t : tiles) out << t->name();
    return out;
}

// Looks at the whole subtree whether a tile is visible or not, which lets a test find a tile that
// a filter has hidden. Gives the first tile of that name, or null when there is none. Look a tile
// up again after its list was filled anew instead of keeping the old pointer.
ReferenceExpandTile* tileNamed(const QWidget* root, const QString& name) {
    for (auto* t : root->findChildren<ReferenceExpandTile*>())
        if (t->name() == name) return t;
    return nullptr;
}

// A card's heading is read from its object name by cutting off the fixed prefix, so the lists
// compared in the tests check the headings, their number and their order in one go.
QStringList sectionCards(const QWidget* root) {
    QStringList out;
    for (auto* c : root->findChildren<ReferenceSectionCard*>()) out << c->objectName().mid(QStringLiteral("referenceSectionCard:").size());
    return out;
}

// Holds one shown page at a time, in a host widget apart from the shell window, and answers its
// queries from a fixture provider through a global hook. The hook, the search service and the game
// selection are process-wide, so what SetUp and the tests change there has to be undone in
// TearDown or it would leak into the next test.
class ReferencePagesTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        ReferenceGameSelection::reset();
        registerReferenceScreens();
        provider_ = std::make_shared<PagesProvider>();
        // The hook captures this and reads provider_ when it is called, so a test can go on
        // filling the provider until the page asks. Tests that need another provider set the hook
        // again, and TearDown clears whichever one is in place.
        setReferenceProviderHookForTests([this](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return provider_; });
    }
    void TearDown() override {
        // The page goes first and the queued events run while the hook and the provider still
        // stand, so work a page left behind does not meet a missing provider. Only then are the
        // hook and the search state cleared, and the data directory is let go after the base
        // fixture has finished.
        host_.reset();
        processEvents();
        setReferenceProviderHookForTests({});
        ReferenceSearchService::instance().setSourceHook({});
        ReferenceSearchService::instance().clearCache();
        ReferenceGameSelection::reset();
        ShellFixture::TearDown();
        data_.reset();
    }
    template <class T>
    T* show(T* page, int width = 1280, int height = 900) {
        // Replacing the host destroys the one before it together with its page, so a pointer into
        // an earlier page is dead once show() has run. Copy what is needed from it first. The new
        // page is already built at that moment, being the argument, and the layout hands its
        // ownership to the host.
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host_->resize(width, height);
        host_->show();
        processEvents();
        return page;
    }
    template <class T>
    T* loaded(T* page, int width = 1280) {
        show(page, width);
        // A failed load ends the loading state as well, so error pages come through here too. This
        // is an EXPECT because the function has to return a value: if the wait runs out, the
        // failure is recorded and the test goes on with a page that is still loading.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        processEvents();
        return page;
    }
    // With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the shown page there.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("TALLYHORN_SCREENSHOT_DIR");
        // An unset variable reads as an empty array, so an ordinary run leaves here and takes no
        // picture.
        if (dir.isEmpty() || !host_) return;
        processEvents(50);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        host_->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    }
    // The route the last navigation pushed on any navigator, and its page.
    QWidget* pushedPage(const QString& route) const {
        // Matches on the route at the top of each navigator under the shell window, and gives null
        // when no navigator has that route on top. The page under test stands in its own host,
        // outside that window.
        for (auto* nav : window_->findChildren<Navigator*>())
            if (nav->topRouteName() == route) return nav->topPage();
        return nullptr;
    }

    // Members are destroyed in reverse order of declaration, so even without TearDown the host and
    // its page would go before the provider, and the provider before the data directory.
    std::unique_ptr<TemporaryDataDirectory> data_;
    std::shared_ptr<PagesProvider> provider_;
    std::unique_ptr<QWidget> host_;
};

// --- Stratagems -------------------------------------------------------------------------------

std::vector<Stratagem> mixedStratagems() {
    // The positions matter: tests take entries 0 and 3 and change 0 and 1 by index. The turn keys
    // are spelled in mixed case, as in "opponentsTurn" and "opponentsturn", which must land in one
    // group. One entry has neither key nor phase, and one names five phases.
    return {stratagem("s-cmd", "Insane Bravery", "YourTurn", {"commandPhase"}),
            stratagem("s-sht", "Fire Overwatch", "opponentsTurn", {"shootingPhase"}),
            stratagem("s-fgt", "Counter-offensive", "opponentsturn", {"fightPhase"}),
            stratagem("s-any", "Rapid Ingress", "", {}, "At the end of your opponent's turn"),
            stratagem("s-all", "Command Re-roll", "eitherPlayer", {"commandPhase", "movementPhase", "shootingPhase", "chargePhase", "fightPhase"})};
}

TEST_F(ReferencePagesTest, PhaseChipsNarrowTheStratagemsAndKeepAnyPhaseOnes) {
    auto* list = show(new StratagemsWidget(mixedStratagems(), {}, std::nullopt));
    // Sorted by turn (either player, yours, the opponent's, other) and then by name.
    EXPECT_EQ(tileNames(list->tiles()),
              (QStringList{"Command Re-roll", "Insane Bravery", "Counter-offensive", "Fire Overwatch", "Rapid Ingress"}));
    // Command Re-roll is the one entry that names the movement and charge phases, and neither gets
    // a chip: a stratagem listing the five phases counts as an any-phase one and adds nothing to
    // choose from. The chips left are those of the three single-phase entries.
    QStringList chips;
    for (auto* c : list->findChildren<QToolButton*>()) if (c->property("phaseChip").toBool()) chips << c->text();
    EXPECT_EQ(chips, (QStringList{"Command", "Shooting", "Fight"}));

    // Chosen phases add up. With command and shooting both on, an entry of either phase stays and
    // so do the two any-phase ones, so of the five tiles just Counter-offensive, a fight phase
    // entry, drops out.
    list->filter()->toggle("commandPhase");
    list->filter()->toggle("shootingPhase");
    processEvents();
    EXPECT_EQ(tileNames(list->tiles()), (QStringList{"Command Re-roll", "Insane Bravery", "Fire Overwatch", "Rapid Ingress"}));
    EXPECT_TRUE(list->findChild<QToolButton*>(QStringLiteral("phaseChip:shootingPhase"))->isChecked());
    // A second toggle takes a phase out again, and with no phase chosen the filter lets the full
    // list of five through.
    list->filter()->toggle("commandPhase");
    list->filter()->toggle("shootingPhase");
    processEvents();
    EXPECT_EQ(list->tiles().size(), 5u);

    // One phase beside any-phase ones: nothing to choose between, no chips. A phase named in the
    // when text counts as the stratagem's phase.
    auto* single = show(new StratagemsWidget({mixedStratagems()[0], mixedStratagems()[3]}, {}, std::nullopt));
    EXPECT_TRUE(single->findChildren<QToolButton*>(QRegularExpression("^phaseChip:")).isEmpty());
    // The second entry has an empty phase list, so its movement phase can come from the when text
    // alone. Together with the command phase of the first that makes two phases to choose between,
    // and chips appear.
    auto* named = show(new StratagemsWidget({mixedStratagems()[0], stratagem("s-m", "Move", "", {}, "Your Movement phase")}, {}, std::nullopt));
    EXPECT_TRUE(named->findChild<QToolButton*>(QStringLiteral("phaseChip:movementPhase")));
}

TEST_F(ReferencePagesTest, StratagemTilesShowTheirTurnColoursAndRuleLines) {
    std::vector<Stratagem> list = mixedStratagems();
    // The first entry gets a second effect without a cost and the second one with a cost of 2, so
    // the lines have to read "Secondary Effect:" and "Secondary Effect (+2 CP):". The changes are
    // made to a copy; mixedStratagems() builds a new list on each call.
    list[0].secondaryEffect = "Also this.";
    list[1].secondaryEffect = "Costly extra.";
    list[1].secondaryEffectAdditionalCpCost = 2;
    list[1].restrictionRules = "Once per battle.";
    auto* widget = show(new StratagemsWidget(list, [](std::string_view s) { return TextUtils::cleanTextForDisplay(s); }, std::nullopt));
    struct Case {
        const char* name;
        const char* turn;
        QStringList lines;
    };
    // The turn property is the key in lower case, and an empty key becomes "other". A "When:" line
    // appears for Rapid Ingress alone because it is the one entry with a when text. The expected
    // lists also fix the order: when, effect, secondary effect, restrictions.
    const Case cases[] = {
        {"Insane Bravery", "yourturn", {"Effect: Something happens.", "Secondary Effect: Also this."}},
        {"Fire Overwatch", "opponentsturn", {"Effect: Something happens.", "Secondary Effect (+2 CP): Costly extra.", "Restrictions: Once per battle."}},
        {"Command Re-roll", "eitherplayer", {"Effect: Something happens."}},
        {"Rapid Ingress", "other", {"When: At the end of your opponent's turn", "Effect: Something happens."}},
    };
    for (const Case& c : cases) {
        auto* tile = tileNamed(widget, c.name);
        ASSERT_TRUE(tile) << c.name;
        EXPECT_EQ(tile->property("turn").toString(), c.turn) << c.name;
        EXPECT_EQ(labelTexts(tile, "stratagemLine"), c.lines) << c.name;
        EXPECT_EQ(labelTexts(tile, "stratagemCp"), QStringList{"1 CP"});
    }
}

TEST_F(ReferencePagesTest, TheUsersOpenStateOutlivesHighlightAndFilter) {
    // The third argument names the stratagem to highlight. On a first build, with no click
    // recorded yet, that opens its tile and gives it the anchor name, while the other tiles stay
    // closed.
    auto* widget = show(new StratagemsWidget(mixedStratagems(), {}, QStringLiteral("Fire Overwatch")));
    auto* highlighted = tileNamed(widget, "Fire Overwatch");
    ASSERT_TRUE(highlighted);
    EXPECT_TRUE(highlighted->isExpanded());
    EXPECT_EQ(highlighted->objectName(), referencehighlight::anchorName);
    EXPECT_FALSE(tileNamed(widget, "Rapid Ingress")->isExpanded());
    // One click against the highlight and one without it: from here on the state the user left
    // must win over the state the highlight would give.
    highlighted->header()->click();  // closed by the user
    tileNamed(widget, "Rapid Ingress")->header()->click();  // opened by the user
    // Filling the list again may replace the tiles, so they are looked up by name once more. The
    // highlight still puts its anchor on Fire Overwatch, so the scroll target survives, but it may
    // not reopen the tile.
    widget->setStratagems(mixedStratagems());
    processEvents();
    EXPECT_FALSE(tileNamed(widget, "Fire Overwatch")->isExpanded()) << "the highlight reopened a closed tile";
    EXPECT_EQ(tileNamed(widget, "Fire Overwatch")->objectName(), referencehighlight::anchorName);
    // Filtered out and back in: still open.
    widget->filter()->toggle("fightPhase");
    processEvents();
    // A tile that is filtered out leaves tiles() but stays in the widget tree, hidden, which is
    // how it can still be found by name here. isVisibleTo asks about hiding between the tile and
    // the widget, so the state of the window around them plays no part.
    EXPECT_FALSE(tileNames(widget->tiles()).contains("Fire Overwatch"));
    EXPECT_FALSE(tileNamed(widget, "Fire Overwatch")->isVisibleTo(widget));
    widget->filter()->toggle("fightPhase");
    processEvents();
    EXPECT_TRUE(tileNamed(widget, "Rapid Ingress")->isExpanded());
}

TEST_F(ReferencePagesTest, ThePhaseChipsHoldTheirPlaceWhileTheListShrinks) {
    host_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host_.get());
    auto* scroll = new QScrollArea(host_.get());
    scroll->setWidgetResizable(true);
    // The anchor object is attached to the scroll area before there is content in it. It is what
    // has to adjust the scrolling when the height of the content changes further down in this
    // test.
    new ScrollAnchorSliver(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* above = new QWidget(content);
    // The list starts 600 pixels down and the bar is later set to 550, so the chips stand some 50
    // pixels, plus margins, below the top of the viewport: in view, with part of the content
    // scrolled away above them.
    above->setFixedHeight(600);
    column->addWidget(above);
    std::vector<Stratagem> many;
    // Odd numbers go to the shooting phase and even ones to the fight phase, 15 of each. Numbering
    // from 100 keeps three digits in the names, so sorting by name gives the same order as the
    // numbers.
    for (int i = 0; i < 30; ++i)
        many.push_back(stratagem("s" + std::to_string(i), "Stratagem " + std::to_string(100 + i), "yourturn",
                                 {i % 2 ? "shootingPhase" : "fightPhase"}));
    auto* widget = new StratagemsWidget(many, {}, std::nullopt, content);
    column->addWidget(widget);
    auto* below = new QWidget(content);
    // The tall filler keeps the scroll range well above 550 after half of the list has gone.
    // Without it the bar could be clamped to a smaller maximum and the chips would move for that
    // reason alone.
    below->setFixedHeight(2000);
    column->addWidget(below);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    host_->resize(600, 500);
    host_->show();
    processEvents();
    scroll->verticalScrollBar()->setValue(550);
    processEvents();
    // The position is taken in viewport coordinates, that is, where the user sees the chips. Their
    // place in the content could stay the same while the page jumped under the pointer.
    const int before = widget->filter()->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    widget->filter()->toggle("shootingPhase");
    processEvents(20);
    EXPECT_EQ(widget->tiles().size(), 15u);
    EXPECT_EQ(widget->filter()->mapTo(scroll->viewport(), QPoint(0, 0)).y(), before);
}

// --- Rules cards and markup -------------------------------------------------------------------

TEST_F(ReferencePagesTest, RuleTilesStartClosedAndTheirStateIsKeptByThePage) {
    auto* page = show(new QWidget);
    // The storage has to be on the page before the tiles are made, since tiles look there for the
    // state they were left in. The widgets below get the page as their parent, so they can reach
    // it from the moment they are constructed.
    ReferencePageStorage::ensure(page);
    auto* pageLayout = new QVBoxLayout(page);
    // The second rule has no text. Its tile must still open on a click, and then hold no
    // "ruleText" label instead of an empty one.
    const std::vector<ArmyRule> rules{{"ar-1", "Oath of Moment", "**Re-roll** hit rolls."}, {"ar-2", "Empty Rule", ""}};
    auto* first = new ArmyRulesWidget(rules, QStringLiteral("Army Rules"), page);
    pageLayout->addWidget(first);
    processEvents();
    EXPECT_TRUE(first->card()->isExpanded());
    auto* oath = tileNamed(first, "Oath of Moment");
    ASSERT_TRUE(oath);
    EXPECT_FALSE(oath->isExpanded());
    oath->header()->click();
    // The tile was opened by the click above. Its label holds the rule's text with the double
    // asterisks turned into HTML bold, so the check reads the markup as it is, not a plain form.
    EXPECT_TRUE(labelTexts(oath, "ruleText").front().contains("<b>Re-roll</b>"));
    tileNamed(first, "Empty Rule")->header()->click();
    EXPECT_TRUE(tileNamed(first, "Empty Rule")->findChildren<QLabel*>(QStringLiteral("ruleText")).isEmpty());
    // A tile built anew on the same page opens as it was left.
    delete first;
    auto* again = new ArmyRulesWidget(rules, QStringLiteral("Army Rules"), page);
    pageLayout->addWidget(again);
    processEvents();
    EXPECT_TRUE(tileNamed(again, "Oath of Moment")->isExpanded());
    // The key is built from the rule's id, not from the widget, which is how a new tile for the
    // same rule finds the state of the deleted one.
    EXPECT_EQ(ReferencePageStorage::of(again)->read("army_rule_ar-1"), true);

    // Unique keywords alone still make the detachment card.
    auto* keywordsOnly = new DetachmentRulesWidget({}, {"Adeptus Astartes", "Gladius"}, QStringLiteral("Space Marines"),
                                                   QStringLiteral("Detachment Rules"), page);
    pageLayout->addWidget(keywordsOnly);
    processEvents();
    EXPECT_TRUE(keywordsOnly->findChild<QWidget*>(QStringLiteral("keywordChip:Gladius")));
    // One click on the header leaves false in the storage, so the card stood open before it. The
    // card's own state is kept under a key of its own, beside those of the rule tiles.
    keywordsOnly->card()->header()->click();
    EXPECT_EQ(ReferencePageStorage::of(keywordsOnly)->read("detachment_rules_section"), false);
}

TEST_F(ReferencePagesTest, MarkupTextLaysBulletsOutWithTheirGaps) {
    auto* text = show(new MarkupText(QStringLiteral("Before the list.\n* First\n\n* Second\nAfter the list."), 14, Qt::black), 400);
    QWidgetList blocks;
    // Only direct children are taken, because a block may have widgets of its own inside.
    // children() also returns the layout, hence the cast and the check of the name.
    for (QObject* child : text->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && (w->objectName() == "markupProse" || w->objectName() == "markupBullet")) blocks << w;
    // The text has five lines, one of them blank, and gives four blocks: prose, bullet, bullet,
    // prose. The blank line between the bullets makes no block and no larger gap.
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[1]->objectName(), "markupBullet");
    EXPECT_EQ(blocks[2]->objectName(), "markupBullet");
    std::vector<int> gaps;
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the 1 has to come
    // off. A block with top 0 and height 20 has bottom 19; if the next one starts at 26, the gap
    // is 26 - 19 - 1 = 6.
    for (int i = 1; i < blocks.size(); ++i) gaps.push_back(blocks[i]->geometry().top() - blocks[i - 1]->geometry().bottom() - 1);
    EXPECT_EQ(gaps, (std::vector<int>{6, 3, 6}));
    // A label before a list stands on its own line; bold at a line start is no bullet.
    auto* labelled = show(new MarkupText(QStringLiteral("* One"), 14, Qt::black, false, QStringLiteral("<b>Rule: </b>")), 400);
    EXPECT_TRUE(labelled->findChild<QLabel*>(QStringLiteral("markupLeading")));
    auto* bold = show(new MarkupText(QStringLiteral("**Bold** start\n* ok"), 14, Qt::black), 400);
    EXPECT_EQ(bold->findChildren<QWidget*>(QStringLiteral("markupBullet")).size(), 1);
}

// --- Catalogue elements -----------------------------------------------------------------------

TEST_F(ReferencePagesTest, TagsDrawTheirLightBackgroundUnderAPageSheet) {
    // A tag (points, " VP" and " CP" badges) keeps its light chip under the page's own sheet;
    // dark text straight on the dark card was unreadable.
    QWidget page;
    // The page's own sheet is set before the tag is made under it, since the point is whether the
    // tag's background holds against the rules of a sheet above it.
    page.setStyleSheet(catalogueReferenceStyle());
    auto* layout = new QVBoxLayout(&page);
    QLabel* tag = referenceTag(QStringLiteral("10 VP"), &page);
    layout->addWidget(tag);
    page.show();
    processEvents();
    const QImage image = tag->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The sample is taken near the left edge at half height, where background rather than a letter
    // is expected. rgb() on both sides leaves alpha out of the comparison.
    EXPECT_EQ(QColor(image.pixel(2, image.height() / 2)).rgb(), AppColors::pointsBackgroundAlt().rgb());
}

TEST_F(ReferencePagesTest, UnitsByTypeAndOptionTiles) {
    const ReferenceTerms terms{GameProfiles::wh40k10e()};
    // The three rows cover the cost and category cases: a number, a number written as text, and a
    // category that is not among the listed types. Only the first has keywords, which become its
    // subtitle.
    const std::vector<Unit> units{unit("u1", "Captain", {{"category", "Character"}, {"points", 80}, {"keywords", {"Infantry", "Imperium"}}}),
                                  unit("u2", "Intercessors", {{"category", "Battleline"}, {"points", "90"}}),
                                  unit("u3", "Scout", {{"category", "Other"}, {"points", 0}})};
    // The empty type name has to give a card headed "Units". It does not collect units of unlisted
    // categories: Scout, with the category "Other", gets no row anywhere.
    auto* blocks = show(catalogueUnitsByType({"Character", "Battleline", ""}, units, terms, std::nullopt));
    EXPECT_EQ(sectionCards(blocks), (QStringList{"Character", "Battleline", "Units"}));
    EXPECT_FALSE(blocks->findChild<QWidget*>(QStringLiteral("referenceListRow:Scout"))) << "a category that is not listed";
    auto* captain = blocks->findChild<ReferenceListRow*>(QStringLiteral("referenceListRow:Captain"));
    ASSERT_TRUE(captain);
    EXPECT_EQ(labelTexts(captain, "referenceTag"), QStringList{"80 pts"});
    EXPECT_EQ(labelTexts(captain, "referenceListRowSubtitle"), QStringList{"Infantry, Imperium"});
    auto* troops = blocks->findChild<ReferenceListRow*>(QStringLiteral("referenceListRow:Intercessors"));
    EXPECT_TRUE(labelTexts(troops, "referenceTag").isEmpty()) << "a text cost is no points tag";
    EXPECT_TRUE(labelTexts(troops, "referenceListRowSubtitle").isEmpty());
    auto* none = show(catalogueUnitsByType({"Character"}, {}, terms, std::nullopt));
    // "Character" is listed but there are no units, so no empty Character card is shown. A single
    // "Units" card carries the message instead.
    EXPECT_EQ(sectionCards(none), QStringList{"Units"});
    EXPECT_EQ(labelTexts(none, "referenceSectionEmpty"), QStringList{"No units found"});

    const ReferenceJson profiles = ReferenceJson::parse(R"([{"name":"Relic Blade","typeName":"Melee Weapons",
        "characteristics":[{"name":"A","value":"4"}]}])");
    struct Case {
        ReferenceJson profiles;
        bool expandable;
    };
    // A tile can be opened only when the profiles are an array that holds at least one object.
    // Null, an empty array, a plain string and an array of a number and a string give a fixed
    // tile, which must not count as expanded even though it is asked to start open.
    const Case cases[] = {{profiles, true}, {ReferenceJson(), false}, {ReferenceJson::array(), false}, {"text", false},
                          {ReferenceJson::parse(R"([1, "x"])"), false}};
    for (const Case& c : cases) {
        auto* tile = show(new CatalogueOptionTile(QStringLiteral("Relic Blade"), QStringLiteral("+10 pts"), {}, c.profiles, true));
        EXPECT_EQ(tile->isExpandable(), c.expandable) << c.profiles.dump();
        EXPECT_EQ(tile->tile()->isExpanded(), c.expandable) << c.profiles.dump();
        if (c.expandable) {
            // The profile has the same name as the option, so a heading above its table would say
            // again what the tile's title says.
            EXPECT_TRUE(tile->findChildren<QLabel*>(QStringLiteral("genericProfileHeading")).isEmpty()) << "the known name repeated";
        }
    }
    // An upgrade on a subfaction page shows the unit restriction, not the faction one.
    Enhancement e{"e1", "Artificer Armour", "", std::nullopt, std::nullopt, {}, {},
                  std::make_shared<const ReferenceJson>(ReferenceJson{{"restriction", "Faction only"}})};
    auto* faction = show(CatalogueOptionTile::upgrade(e, terms, false, false));
    EXPECT_EQ(labelTexts(faction, "optionTileRestriction"), QStringList{"Faction only"});
    // The enhancement was made without points, and a missing cost gives no tag, not one reading
    // zero.
    EXPECT_TRUE(labelTexts(faction, "referenceTag").isEmpty());
    auto* sub = show(CatalogueOptionTile::upgrade(e, terms, false, true));
    EXPECT_TRUE(labelTexts(sub, "optionTileRestriction").isEmpty());
}

// A unit's options repeat from card to card and unit to unit (the same wargear, the same
// restriction): the second tile of a name and restriction takes the measures of its titles from
// the first, and each tile is still as tall as its titles need at every width.
TEST_F(ReferencePagesTest, OptionTilesOfOneNameMeasureTheirTitlesOnce) {
    // The name and the restriction are long enough to wrap in a page 420 pixels wide. A title of
    // one line would have the same height at most widths and say little about the measuring.
    const QString name = QStringLiteral("Master-crafted heavy bolt rifle with a very long name that wraps");
    const QString restriction = QStringLiteral("Only one model in this unit can be equipped with this, and not the sergeant");
    QWidget* host = show(new QWidget, 420);
    auto* column = new QVBoxLayout(host);
    // The layout counter belongs to the class, not to one label, so earlier tests may have raised
    // it. The test therefore compares readings taken before and after instead of expecting a fixed
    // number.
    const auto beforeFirst = WrapLabel::textLayouts();
    auto* first = new CatalogueOptionTile(name, QStringLiteral("+5 pts"), restriction, ReferenceJson(), false, std::nullopt, host);
    column->addWidget(first);
    column->addStretch(1);
    processEvents();
    const auto afterFirst = WrapLabel::textLayouts();
    // Guards the check further down: if the first tile had not raised the counter, an unchanged
    // counter after the second would prove nothing.
    EXPECT_GT(afterFirst, beforeFirst) << "the titles keep no measures to share";
    auto* second = new CatalogueOptionTile(name, QStringLiteral("+5 pts"), restriction, ReferenceJson(), false, std::nullopt, host);
    // Index 1 lies between the first tile and the stretch. The second tile gets the same column
    // width as the first, so its titles ask for widths that have been measured before.
    column->insertWidget(1, second);
    processEvents();
    EXPECT_EQ(WrapLabel::textLayouts(), afterFirst) << "the titles of the second tile were measured again";
    for (const char* objectName : {"optionTileName", "optionTileRestriction"}) {
        SCOPED_TRACE(objectName);
        auto* label = second->findChild<QLabel*>(QString::fromLatin1(objectName));
        auto* before = first->findChild<QLabel*>(QString::fromLatin1(objectName));
        ASSERT_TRUE(label && before);
        // An ordinary label with the same text, format and font is the yardstick: shared measures
        // may not differ from what QLabel works out itself. This comes after the counter was
        // compared, because the widths 60, 150 and 300 need not have been measured yet and could
        // raise it.
        QLabel plain(label->text());
        plain.setTextFormat(label->textFormat());
        plain.setWordWrap(true);
        plain.setFont(label->font());
        for (int width : {60, 150, 300}) EXPECT_EQ(label->heightForWidth(width), plain.heightForWidth(width)) << width;
        EXPECT_EQ(label->height(), before->height());
        // Checked at the width the label really got, so a height that was shared but belongs to
        // another width would show up as a cut title.
        EXPECT_GE(label->height(), plain.heightForWidth(label->width())) << "a title cut";
    }
}

TEST_F(ReferencePagesTest, TheCatalogueUnitPageShowsItsGroupsChoicesAndFailures) {
    // The answer mixes good and odd data: a number among the keywords, a string among the options,
    // a profile without a type, a group without a name and an enhancement group. The page has to
    // show what it can and leave out the rest without ending in an error.
    provider_->details = ReferenceJson::parse(R"({
        "name": "Captain", "factionName": "Space Marines", "category": "Character", "points": 80,
        "keywords": ["Infantry", 7], "tagline": "Leads from the front.", "lore": "Veteran of many wars.",
        "profiles": [
            {"name": "Captain", "typeName": "Unit", "characteristics": [{"name": "M", "value": "6\""}]},
            {"name": "Bolt pistol", "typeName": "Ranged Weapons", "characteristics": [{"name": "A", "value": "1"}]},
            {"name": "Loose", "characteristics": []}
        ],
        "optionGroups": [
            {"name": "Wargear", "min": 1, "max": 1, "defaultOptionId": "o1", "options": [
                {"id": "o1", "name": "Power sword", "points": 0}, {"id": "o2", "name": "Relic blade", "points": 10}, "junk"]},
            {"name": "", "min": 0, "options": []},
            {"name": "Extras", "min": 2, "options": []},
            {"name": "Enhancement", "min": 0, "max": 1, "options": [{"id": "x", "name": "Hidden"}]}
        ]})");
    auto* page = loaded(new CatalogueUnitDetailScreen(unit("u1", "Captain")));
    ASSERT_FALSE(page->errorText()) << page->errorText()->toStdString();
    // A minimum and maximum of 1 give "(Choose one)", a minimum of 2 without a maximum gives
    // "(Choose at least 2)", and a minimum of 0 adds nothing. The nameless group is headed
    // "Options" and the profile without a type goes under "Profiles". The "Unit" profile and the
    // enhancement group get no card.
    EXPECT_EQ(sectionCards(page), (QStringList{"Ranged Weapons", "Profiles", "Wargear (Choose one)", "Options", "Extras (Choose at least 2)", "Lore"}));
    QStringList chips;
    for (auto* c : page->findChildren<ReferenceChip*>()) chips << c->text();
    // The chips run category, points, keywords. The keyword 7 is a number in the JSON and is shown
    // as text instead of being dropped.
    EXPECT_EQ(chips, (QStringList{"Character", "80 pts", "Infantry", "7"}));
    auto* sword = page->findChild<CatalogueOptionTile*>(QStringLiteral("catalogueOptionTile:Power sword"));
    auto* blade = page->findChild<CatalogueOptionTile*>(QStringLiteral("catalogueOptionTile:Relic blade"));
    ASSERT_TRUE(sword && blade);
    // The group's defaultOptionId is "o1", so Power sword is tagged "Default", and its cost of 0
    // adds no second tag. Relic blade costs 10 and gets "+10 pts".
    EXPECT_EQ(labelTexts(sword, "referenceTag"), QStringList{"Default"});
    EXPECT_EQ(labelTexts(blade, "referenceTag"), QStringList{"+10 pts"});
    EXPECT_EQ(page->searchBody()->priorityFaction(), "Space Marines");

    // An empty answer is not a failed load. The message takes the name from the unit the page was
    // opened with, as the answer has none.
    provider_->details = ReferenceJson::object();
    auto* unknown = loaded(new CatalogueUnitDetailScreen(unit("u9", "Nobody")));
    EXPECT_EQ(unknown->errorText(), QStringLiteral("No reference found for Nobody."));
    provider_->failure = "disk on fire";
    auto* failed = loaded(new CatalogueUnitDetailScreen(unit("u1", "Captain")));
    // This page keeps the cause to itself: "disk on fire" does not appear in the message, unlike
    // on the faction and detachment pages.
    EXPECT_EQ(failed->errorText(), QStringLiteral("Failed to load this unit."));
    auto* retry = failed->findChild<QPushButton*>(QStringLiteral("referenceRetry"));
    ASSERT_TRUE(retry);
    // The failure has to be cleared before the click, since the provider decides between answer
    // and failure when it is asked. The same page object then loads again and must drop its error.
    provider_->failure.reset();
    provider_->details = ReferenceJson{{"name", "Captain"}};
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !failed->isLoading(); }));
    EXPECT_FALSE(failed->errorText());
}

// A datasheet whose answer is there when it is made (the side pane makes it, then moves it in)
// is built once it is in its place, not before: moved under the styled page and pane, a built
// one was restyled and measured whole at every level. It shows with its place, in that frame.
TEST_F(ReferencePagesTest, ADatasheetLoadedBeforeItIsPlacedIsBuiltInItsPlaceAndShownWithIt) {
    provider_->details = ReferenceJson::parse(R"({
        "name": "Captain", "factionName": "Space Marines", "category": "Character", "lore": "Veteran of many wars.",
        "profiles": [{"name": "Bolt pistol", "typeName": "Ranged Weapons", "characteristics": [{"name": "A", "value": "1"}]}]})");
    auto* page = new CatalogueUnitDetailScreen(unit("u1", "Captain"));
    // The provider's future is settled on return, so the page has its details straight after
    // construction, with no event handled. If this did not hold, the missing columns below would
    // prove nothing.
    ASSERT_TRUE(page->details()) << "the answer was not ready when the page was made";
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("catalogueUnitColumns")), nullptr) << "built before it was placed";
    // The host is put together by hand because show() handles events before it returns, and those
    // could hide a page that is built a step too late.
    host_ = std::make_unique<QWidget>();
    host_->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(host_.get());
    layout->addWidget(page);
    host_->resize(900, 700);
    host_->show();
    // No event handled yet: the first frame already has the page.
    auto* columns = page->findChild<QWidget*>(QStringLiteral("catalogueUnitColumns"));
    ASSERT_TRUE(columns);
    EXPECT_TRUE(columns->isVisible());
    EXPECT_FALSE(page->isLoading());
    processEvents();
    EXPECT_EQ(sectionCards(page), (QStringList{"Ranged Weapons", "Lore"}));
}

// A page filled again for the next unit searches as a page made for that unit does: the faction
// it puts first is that unit's, none when the unit names none (the unit shown before kept its
// own there, and the page's searches ranked that faction's hits first).
TEST_F(ReferencePagesTest, APageFilledAgainPutsTheNextUnitsFactionFirstOrNone) {
    struct Case {
        const char* what;
        const char* details;  // the next unit's answer
        const char* row;      // the next unit's row in its faction's list
    };
    // The three cases cover where a faction can come from: nowhere, the answer, or the unit's row
    // in the list when the answer has none.
    const Case cases[] = {
        {"names none", R"({"name": "Servitor", "category": "Elites"})", R"({})"},
        {"names another in its answer", R"({"name": "Servitor", "factionName": "Adeptus Mechanicus"})", R"({})"},
        {"names another in its row", R"({"name": "Servitor"})", R"({"factionName": "Adeptus Mechanicus"})"},
    };
    const ReferenceJson captain = ReferenceJson::parse(R"({"name": "Captain", "factionName": "Space Marines", "category": "Character"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        provider_->details = ReferenceJson::parse(c.details);
        auto* fresh = loaded(new CatalogueUnitDetailScreen(unit("u2", "Servitor", ReferenceJson::parse(c.row))));
        ASSERT_TRUE(fresh->details());
        // The expected faction is copied from a page made for the second unit from scratch, so the
        // test states a rule, "same as a fresh page", and not a value. The copy is needed because
        // loading the next page destroys this one.
        const QString expected = fresh->searchBody()->priorityFaction();

        provider_->details = captain;
        auto* page = loaded(new CatalogueUnitDetailScreen(unit("u1", "Captain")));
        // Makes sure that a faction is really in place before the page is filled again; otherwise
        // the "names none" case would pass without testing anything.
        ASSERT_EQ(page->searchBody()->priorityFaction(), "Space Marines");
        provider_->details = ReferenceJson::parse(c.details);
        // The provider's answer is changed first, because showUnit() starts the query for the next
        // unit. It returns true when the page takes the unit over itself, so no new page is
        // needed.
        ASSERT_TRUE(page->showUnit(unit("u2", "Servitor", ReferenceJson::parse(c.row)), std::nullopt));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        ASSERT_TRUE(page->details());
        EXPECT_EQ(page->searchBody()->priorityFaction().toStdString(), expected.toStdString());
    }
}

TEST_F(ReferencePagesTest, TheUnitRouteBuildsThePageOfTheSourcesKind) {
    const QVariant arg = QVariant::fromValue(unit("u1", "Captain"));
    // The built page has no parent, so the unique_ptr owns it. The route and the argument are the
    // same both times: what decides the kind of page is the provider the hook returns.
    std::unique_ptr<QWidget> edition(RouteTables::buildReference({QStringLiteral("/reference-unit"), arg}));
    EXPECT_TRUE(qobject_cast<ReferenceUnitDetailScreen*>(edition.get()));
    auto catalogue = std::make_shared<CatalogueReferenceProvider>("nothing_installed");
    setReferenceProviderHookForTests([catalogue](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return catalogue; });
    std::unique_ptr<QWidget> derived(RouteTables::buildReference({QStringLiteral("/reference-unit"), arg}));
    EXPECT_TRUE(qobject_cast<CatalogueUnitDetailScreen*>(derived.get()));
    // The page is destroyed and the queued events are run while the catalogue provider and the
    // hook are still there.
    derived.reset();
    processEvents();
}

// --- Faction and detachment pages -------------------------------------------------------------

TEST_F(ReferencePagesTest, AFactionShowsRulesDetachmentsUnitsAndClosedLegends) {
    // Two units share the id u1, and one is marked as Legends. The first of the two is kept, so
    // "Terminators (again)" must not turn up, and the Legends unit moves out of "Units" into its
    // own card.
    provider_->units = {unit("u2", "bike squad"), unit("u1", "Terminators"), unit("u3", "Assault Squad", {{"isLegends", true}}),
                        unit("u1", "Terminators (again)"), unit("u4", "Apothecary")};
    auto* page = loaded(new ReferenceFactionDetailScreen(QStringLiteral("Space Marines")));
    EXPECT_EQ(sectionCards(page), (QStringList{"Detachments", "Units", "Legends Units"}));
    EXPECT_TRUE(page->findChild<ArmyRulesWidget*>());
    auto* units = page->findChild<ReferenceSectionCard*>(QStringLiteral("referenceSectionCard:Units"));
    QStringList names;
    for (auto* row : units->findChildren<ReferenceListRow*>()) names << row->title();
    // The order goes by character code, not by dictionary: capitals come before small letters, so
    // "bike squad" follows "Terminators".
    EXPECT_EQ(names, (QStringList{"Apothecary", "Terminators", "bike squad"}));
    auto* legends = page->findChild<ReferenceSectionCard*>(QStringLiteral("referenceSectionCard:Legends Units"));
    EXPECT_FALSE(legends->tile()->isExpanded());
    auto* gladius = page->findChild<ReferenceListRow*>(QStringLiteral("referenceListRow:Gladius Task Force"));
    auto* ironstorm = page->findChild<ReferenceListRow*>(QStringLiteral("referenceListRow:Ironstorm Spearhead"));
    ASSERT_TRUE(gladius && ironstorm);
    // The fixture gives points for Gladius alone and dispositions for Ironstorm alone. A
    // detachment without points therefore has no tag, and several dispositions are joined with
    // "or" into the subtitle.
    EXPECT_EQ(labelTexts(gladius, "referenceTag"), QStringList{"75 DP"});
    EXPECT_TRUE(labelTexts(ironstorm, "referenceTag").isEmpty());
    EXPECT_EQ(labelTexts(ironstorm, "referenceListRowSubtitle"), QStringList{"Purge or Take and Hold"});

    // The click pushes a route on a navigator of the shell window, although the page itself stands
    // in a separate host. The new page must get the faction's name along with the detachment's.
    gladius->click();
    processEvents();
    auto* detachment = qobject_cast<ReferenceDetachmentDetailScreen*>(pushedPage(QStringLiteral("/reference-detachment")));
    ASSERT_TRUE(detachment);
    EXPECT_EQ(detachment->arguments().detachmentName, "Gladius Task Force");
    EXPECT_EQ(detachment->arguments().factionName, QStringLiteral("Space Marines"));

    // Only Legends units: an empty "Units" card above the closed Legends one.
    provider_->units = {unit("u3", "Assault Squad", {{"isLegends", true}})};
    provider_->detachments.clear();
    auto* legendsOnly = loaded(new ReferenceFactionDetailScreen(QStringLiteral("Space Marines")));
    EXPECT_TRUE(labelTexts(legendsOnly, "referenceSectionEmpty").contains("No units found"));
    EXPECT_TRUE(labelTexts(legendsOnly, "referenceSectionEmpty").contains("No detachments found"));
}

TEST_F(ReferencePagesTest, FactionAndDetachmentFailuresOfferRetry) {
    provider_->failure = "boom";
    auto* faction = loaded(new ReferenceFactionDetailScreen(QStringLiteral("Space Marines")));
    // Here the cause is part of the message, so the text set as the failure has to come out at its
    // end.
    EXPECT_EQ(faction->errorText(), QStringLiteral("Failed to load faction data: boom"));
    // Loading this page destroys the faction page, so from here on only the detachment page can be
    // used. The arguments are the detachment, the stratagem and the enhancement to highlight, and
    // the faction; a name alone is enough to load.
    auto* detachment = loaded(new ReferenceDetachmentDetailScreen({QStringLiteral("Gladius Task Force"), {}, {}, {}}));
    EXPECT_EQ(detachment->errorText(), QStringLiteral("Failed to load detachment data: boom"));
    provider_->failure.reset();
    detachment->findChild<QPushButton*>(QStringLiteral("referenceRetry"))->click();
    ASSERT_TRUE(waitUntil([&] { return !detachment->isLoading(); }));
    EXPECT_FALSE(detachment->errorText());
    EXPECT_TRUE(detachment->findChild<DetachmentRulesWidget*>());
}

TEST_F(ReferencePagesTest, RouteArgumentsNameThePage) {
    struct Case {
        QVariant args;
        bool faction;
        bool detachment;
    };
    // A plain string will do as the name for either page. An empty name and a missing argument are
    // refused, and so is the number 3, which shows that the type is checked: a QVariant could turn
    // it into "3".
    const Case cases[] = {
        {QStringLiteral("Necrons"), true, true},
        {QVariantMap{{"factionName", "Necrons"}, {"detachmentName", "Awakened Dynasty"}}, true, true},
        {QVariantMap{{"factionName", ""}}, false, false},
        {QVariantMap{{"factionName", 3}}, false, false},
        {QVariant(), false, false},
    };
    for (const Case& c : cases) {
        // For unusable arguments the factory gives null, not an empty page. The unique_ptr takes
        // care of the pages that do get made, as they have no parent.
        std::unique_ptr<QWidget> f(ReferenceFactionDetailScreen::fromArguments(c.args));
        EXPECT_EQ(f != nullptr, c.faction) << c.args.toString().toStdString();
        EXPECT_EQ(ReferenceDetachmentDetailScreen::argumentsOf(c.args).has_value(), c.detachment);
    }
    const auto args = ReferenceDetachmentDetailScreen::argumentsOf(
        QVariantMap{{"detachmentName", "Gladius"}, {"highlightStratagemName", "Storm of Fire"}, {"highlightEnhancementName", 4}});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->highlightStratagemName, QStringLiteral("Storm of Fire"));
    // A highlight of the wrong type is dropped by itself. The rest of the arguments stay valid and
    // the page still opens.
    EXPECT_FALSE(args->highlightEnhancementName);
    // Runs what the pages made and dropped above have queued, while the provider hook is still
    // set.
    processEvents();
}

TEST_F(ReferencePagesTest, ADetachmentShowsEnhancementsWithWeaponsAndAttachGroups) {
    // This one has points, a weapon and two attach groups, the second with an empty list of names.
    // The other enhancement below has none of these, so the two show the tile at its fullest and
    // its barest.
    Enhancement blade{"e1", "Adept of the Codex", "", std::string("**Bearer** gains a rule."), 20,
                      {ReferenceJson::parse(R"({"name":"Relic blade","wargearType":"Melee","profiles":[{"name":"Relic blade",
                          "range":"Melee","attacks":"5","ballisticSkill":"2+","strength":"5","armourPenetration":"-2","damage":"2"}]})")},
                      {ReferenceJson{{"type", "leader"}, {"names", {"Intercessor Squad", "Hellblaster Squad"}}},
                       ReferenceJson{{"type", "support"}, {"names", ReferenceJson::array()}}},
                      std::make_shared<const ReferenceJson>(ReferenceJson::object())};
    Enhancement plain{"e2", "Fire Discipline", "", std::nullopt, std::nullopt, {}, {}, std::make_shared<const ReferenceJson>(ReferenceJson::object())};
    provider_->enhancements = {plain, blade};
    provider_->stratagems = mixedStratagems();
    provider_->uniqueKeywords = {"Gladius"};
    // Names both a stratagem and an enhancement to highlight, so that each opens its own tile on
    // the same page.
    auto* page = loaded(new ReferenceDetachmentDetailScreen(
        {QStringLiteral("Gladius Task Force"), QStringLiteral("Rapid Ingress"), QStringLiteral("Adept of the Codex"), QStringLiteral("Space Marines")}));
    auto* tile = tileNamed(page, "Adept of the Codex");
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->isExpanded());
    EXPECT_EQ(labelTexts(tile, "enhancementPoints"), QStringList{"20 pts"});
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("enhancementWeapons")));
    // The type "leader" is worded as "can lead" and "support" as "can be attached to". The group
    // without names still gets its line, with nothing after the colon.
    EXPECT_EQ(labelTexts(tile, "attachGroup"),
              (QStringList{"The bearer can lead: Intercessor Squad, Hellblaster Squad", "The bearer can be attached to: "}));
    auto* other = tileNamed(page, "Fire Discipline");
    EXPECT_FALSE(other->isExpanded());
    EXPECT_TRUE(labelTexts(other, "enhancementPoints").isEmpty());
    // The stratagem hit opens with its tile open, carrying the anchor and scrolled towards.
    ASSERT_TRUE(page->stratagemsWidget());
    // The lookup is limited to the stratagem list. With two highlights on the page, this is the
    // tile that has to carry the anchor the page scrolls to.
    auto* hit = tileNamed(page->stratagemsWidget(), "Rapid Ingress");
    EXPECT_TRUE(hit->isExpanded());
    EXPECT_EQ(hit->objectName(), referencehighlight::anchorName);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("keywordChip:Gladius")));
}

// --- Rule books -------------------------------------------------------------------------------

TEST_F(ReferencePagesTest, TheCoreRootListsSectionsAndGenericStratagems) {
    provider_->generic = {stratagem("g1", "Command Re-roll", "eitherplayer", {})};
    auto* root = loaded(new ReferenceCoreRulesScreen({}));
    EXPECT_EQ(root->titleLabel()->text(), "Core Rules");
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("ruleSectionCard:Movement")));
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("ruleSectionCard:Shooting")));
    EXPECT_TRUE(root->stratagemsWidget());
    // The root has no section of its own, so it must not ask for containers; the counter shows
    // that no such query went out.
    EXPECT_EQ(provider_->containerQueries, 0);
    root->findChild<QPushButton*>(QStringLiteral("ruleSectionCard:Shooting"))->click();
    processEvents();
    // A section opens on a new page of the same class, one level down, which takes its title from
    // the section that was clicked.
    auto* level = qobject_cast<ReferenceCoreRulesScreen*>(pushedPage(QStringLiteral("/reference-core-rules")));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->titleLabel()->text(), "Shooting");
}

TEST_F(ReferencePagesTest, AContainerIsFoundByItsRawTitleAndEachBookKeepsItsOwnWords) {
    // The second title has leading spaces and a trailing square, as raw source text may have. The
    // highlight below uses exactly that form, while the tile shows the cleaned one: matching goes
    // by the raw title and display by the clean one.
    provider_->containers = {{"c1", "Big Guns Never Tire", "", "Fire at **close** range."},
                             {"c2", "  Heroic Intervention\u25A0", "", "Move in."}};
    provider_->generic = {stratagem("g1", "Command Re-roll", "eitherplayer", {})};
    auto* core = loaded(new ReferenceCoreRulesScreen(
        {QStringLiteral("shooting"), QStringLiteral("Shooting"), QStringLiteral("  Heroic Intervention\u25A0"), QStringLiteral("Command Re-roll")}));
    auto* found = tileNamed(core, "Heroic Intervention");
    ASSERT_TRUE(found) << "the tile shows the cleaned title";
    EXPECT_TRUE(found->isExpanded());
    EXPECT_EQ(found->objectName(), referencehighlight::anchorName);
    // The key is made of a prefix for the book and the container's id. Container c1 gets
    // "rule_container_c1" in one book and "ca_rule_container_c1" in the other, so opening it in
    // one does not open it in the other.
    EXPECT_EQ(found->storageKey(), "rule_container_c2");
    EXPECT_FALSE(tileNamed(core, "Big Guns Never Tire")->isExpanded());
    EXPECT_FALSE(core->stratagemsWidget()) << "generic stratagems below the root";
    // Below the root the generic stratagems are not even asked for, which says more than that
    // their list is absent.
    EXPECT_EQ(provider_->genericQueries, 0);

    auto* approved = loaded(new ReferenceChapterApprovedScreen({}));
    EXPECT_EQ(approved->titleLabel()->text(), "Chapter Approved");
    EXPECT_TRUE(approved->findChild<QWidget*>(QStringLiteral("ruleSectionCard:Mission Rules")));
    auto* section = loaded(new ReferenceChapterApprovedScreen({QStringLiteral("ca-missions"), QStringLiteral("Mission Rules"), {}, {}}));
    EXPECT_EQ(tileNamed(section, "Big Guns Never Tire")->storageKey(), "ca_rule_container_c1");
    // The failure text must not appear in either message: both books have a fixed one of their
    // own.
    provider_->failure = "gone";
    EXPECT_EQ(loaded(new ReferenceChapterApprovedScreen({}))->errorText(), QStringLiteral("Failed to load Chapter Approved data"));
    EXPECT_EQ(loaded(new ReferenceCoreRulesScreen({}))->errorText(), QStringLiteral("Failed to load core rules data"));
    // Anything but a map opens the root.
    EXPECT_FALSE(ReferenceRuleBookScreen::argumentsOf(QStringLiteral("shooting"), ReferenceRuleBookScreen::Book::coreRules).sectionId);
}

// --- Term descriptions ------------------------------------------------------------------------

TEST_F(ReferencePagesTest, TermDescriptionsNeedACatalogueReference) {
    auto* page = show(new QWidget);
    // The source of the Reference tab is not a catalogue here, so the answer is false and stands
    // ready at once, without a query to wait for.
    auto notCatalogue = GameTermDescription::show(page, QStringLiteral("Infantry"), ReferenceSourceResolver::forReferenceTab());
    ASSERT_TRUE(notCatalogue.isReady());
    EXPECT_FALSE(notCatalogue.result());
    // The title is trimmed for display, and a container without any text gets a stock sentence so
    // that the dialog is not left blank.
    auto* dialog = GameTermDescription::showDialog(page, RuleContainer{"t", "  Wipeout ", "", ""});
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("gameTermTitle"))->text(), "Wipeout");
    EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("gameTermBody"))->findChild<QLabel*>()->text().contains("No description available."));
    dialog->findChild<QPushButton*>(QStringLiteral("gameTermClose"))->click();
    processEvents();
}

// --- Missions ---------------------------------------------------------------------------------

class MissionsProvider : public PagesProvider {
public:
    // Both sets are copied into the future when a page asks, so changing them later does not alter
    // a page already loaded. It takes a new page or a click on Retry. The inherited failure works
    // for these queries too.
    PrimaryMissionData primary;
    SecondaryMissionData secondary;
    Future<PrimaryMissionData> getPrimaryMissionData() override { return answer(primary); }
    Future<SecondaryMissionData> getSecondaryMissionData() override { return answer(secondary); }
};

// One objective with three scorings: the last value in a row marks it as exclusive with the one
// before it. False, true, true therefore gives three badges and two "OR" separators.
PrimaryMission mission(std::string id, std::string name) {
    PrimaryMission m;
    m.id = id;
    m.name = std::move(name);
    MissionObjective o;
    o.name = "Hold";
    o.whenText = "End of your turn";
    o.scorings = {{"One objective", 5, false}, {"Two objectives", 10, true}, {"More", 15, true}};
    m.objectives = {o};
    return m;
}

// Gives an empty string when the page has no block of that title, so a missing block shows up as a
// failed comparison of names instead of a crash.
QString missionName(const QWidget* page, const QString& block) {
    auto* frame = page->findChild<QWidget*>(QStringLiteral("missionBlock:") + block);
    return frame ? frame->findChild<QLabel*>(QStringLiteral("missionName"))->text() : QString();
}

TEST_F(ReferencePagesTest, PrimaryMissionsFollowBothDropDownsAndTheirSwap) {
    auto missions = std::make_shared<MissionsProvider>();
    missions->primary.dispositions = {{"d1", "Purge"}, {"d2", "Hold"}};
    // A row reads: your disposition, the opponent's, the mission. The direction counts, as d1
    // against d2 is m2 but d2 against d1 is m3. Two pairs share m3, which has no objectives and so
    // falls back to a pointer to the mission pack.
    missions->primary.matchups = {{"d1", "d1", "m1"}, {"d1", "d2", "m2"}, {"d2", "d1", "m3"}, {"d2", "d2", "m3"}};
    missions->primary.missionsById = {{"m1", mission("m1", "Burn")}, {"m2", mission("m2", "Take")}, {"m3", PrimaryMission{"m3", "Bare", {}, {}, {}}}};
    setReferenceProviderHookForTests([missions](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return missions; });
    auto* page = loaded(new ReferencePrimaryMissionsScreen(), 800);
    // Without a mission to open on, both drop-downs start on the first disposition, and the pair
    // d1, d1 gives m1, "Burn".
    EXPECT_EQ(page->friendlyDispositionId(), std::optional<std::string>("d1"));
    EXPECT_EQ(page->opponentDispositionId(), std::optional<std::string>("d1"));
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("friendlyDisposition"))->currentText(), "Purge");
    EXPECT_EQ(missionName(page, "Your Primary Mission"), "Burn");
    // The second exclusive row and the third get "OR", the first never.
    auto* body = page->findChild<QWidget*>(QStringLiteral("missionBlock:Your Primary Mission"));
    EXPECT_EQ(body->findChildren<QWidget*>(QStringLiteral("missionOrSeparator")).size(), 2);
    EXPECT_EQ(labelTexts(body, "missionVpBadge"), (QStringList{"5 VP", "10 VP", "15 VP"}));

    // The first argument says whose disposition changes, with false for the opponent. Your block
    // now looks up d1, d2 and finds m2, "Take"; the opponent's block looks up the pair turned
    // round, d2, d1, and finds m3, "Bare".
    page->setDisposition(false, "d2");
    processEvents();
    EXPECT_EQ(missionName(page, "Your Primary Mission"), "Take");
    EXPECT_EQ(missionName(page, "Opponent's Primary Mission"), "Bare");
    EXPECT_TRUE(labelTexts(page, "missionFallback").contains("See the mission pack for full details."));
    // The two calls swap the sides: after the first both are d2, after the second the pair is d2,
    // d1. The missions of the two blocks must have changed places.
    page->setDisposition(true, "d2");
    page->setDisposition(false, "d1");
    processEvents();
    EXPECT_EQ(missionName(page, "Your Primary Mission"), "Bare");
    EXPECT_EQ(missionName(page, "Opponent's Primary Mission"), "Take");

    // A pair defined one way only: the other block has no mission.
    missions->primary.matchups = {{"d1", "d2", "m2"}};
    // Opening with a mission id sets the drop-downs to the pair that leads to it, so the opponent
    // stands on d2 and not on the first entry. The reverse pair d2, d1 is not in the table, hence
    // the dash and the message.
    auto* oneWay = loaded(new ReferencePrimaryMissionsScreen(QStringLiteral("m2")), 800);
    EXPECT_EQ(oneWay->opponentDispositionId(), std::optional<std::string>("d2"));
    EXPECT_EQ(missionName(oneWay, "Opponent's Primary Mission"), "\u2014");
    EXPECT_EQ(labelTexts(oneWay, "missionNone"), QStringList{"No mission defined for this matchup."});

    // The dispositions are still there. An empty table of pairs is enough for the page to say that
    // it has no missions.
    missions->primary.matchups.clear();
    EXPECT_EQ(labelTexts(loaded(new ReferencePrimaryMissionsScreen()), "missionsEmpty"), QStringList{"No primary missions found"});
    missions->failure = "offline";
    auto* failed = loaded(new ReferencePrimaryMissionsScreen());
    EXPECT_EQ(failed->errorText(), QStringLiteral("Failed to load primary missions: offline"));
    missions->failure.reset();
    // The table is filled before the click, so that the mission shown afterwards can only come
    // from a second query.
    missions->primary.matchups = {{"d1", "d1", "m1"}};
    failed->findChild<QPushButton*>(QStringLiteral("referenceRetry"))->click();
    ASSERT_TRUE(waitUntil([&] { return !failed->isLoading(); }));
    EXPECT_FALSE(failed->errorText());
    EXPECT_EQ(missionName(failed, "Your Primary Mission"), "Burn") << "Retry loads again";
}

TEST_F(ReferencePagesTest, PrimaryMissionsShowThePairsLayoutsOnDisk) {
    auto missions = std::make_shared<MissionsProvider>();
    // The layouts are found through the names of the pair: "Hammer" and "Anvil" in lower case open
    // the file names written below. "Nowhere" occurs in none of them.
    missions->primary.dispositions = {{"d1", "Hammer"}, {"d2", "Anvil"}, {"d3", "Nowhere"}};
    missions->primary.matchups = {{"d1", "d2", "m1"}};
    missions->primary.missionsById = {{"m1", mission("m1", "Burn")}};
    setReferenceProviderHookForTests([missions](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return missions; });
    // The service, the list and the images all have to be in place before the page is made, since
    // the page looks for its layouts while it loads.
    ServiceRegistry::shared().put(std::make_shared<LayoutImageService>());
    QDir().mkpath(LayoutImageService::cacheDir());
    writeStringAtomic(LayoutImageService::cacheDir() + "/layouts.json", std::string_view(R"({"layouts":[{"baseImage":"hammer_anvil_layout_a.png"},{"baseImage":"hammer_anvil_layout_b.png"},
                                      {"baseImage":"hammer_anvil_layout_c.png"}]})"));
    // The list names layouts a, b and c, but images are written for the first two. A layout that
    // is listed without its picture on disk must be left out.
    for (const char* letter : {"a", "b"}) {
        // The file to write is not the base image itself: its name is worked out from the base
        // image's name, and that measurement picture is the one a thumbnail needs.
        const auto layout = LayoutImage::fromBaseImage(std::string("hammer_anvil_layout_") + letter + ".png");
        QImage image(30, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(LayoutImageService::cacheDir() + "/" + QString::fromStdString(layout->measurementImage)));
    }
    auto* page = loaded(new ReferencePrimaryMissionsScreen(QStringLiteral("m1")), 800);
    // The card needs a wait of its own, as the layouts may arrive after the missions have loaded
    // and the page has stopped reporting that it is loading.
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>(QStringLiteral("primaryLayoutsCard")); }));
    QStringList letters;
    for (auto* t : page->findChildren<QWidget*>(QRegularExpression("^layoutThumbnail:"))) letters << t->objectName().section(':', 1);
    EXPECT_EQ(letters, (QStringList{"A", "B"})) << "C has no image on disk";
    shot("08-primary-missions");
    // Another pair without layouts: no card.
    page->setDisposition(false, "d3");
    processEvents(50);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("primaryLayoutsCard")));
}

TEST_F(ReferencePagesTest, SecondaryMissionsGroupByKindWithCapsModesAndTheHighlight) {
    auto missions = std::make_shared<MissionsProvider>();
    SecondaryMission fixed;
    fixed.id = "s1";
    fixed.name = "Assassination";
    fixed.isFixedSecondary = true;
    SecondaryObjective o;
    o.name = "Kill";
    // Stored with the tactical scoring first, yet shown with the fixed one first, then the
    // tactical, and the unknown kind last under a plain "SCORING". The cap of 9 becomes "(max 9)";
    // scorings without a cap show their points alone.
    o.scorings = {{"tactical", "A character died", 3, 9, false}, {"fixed", "Any died", 4, std::nullopt, false},
                  {"odd", "Odd way", 1, std::nullopt, false}};
    fixed.objectives = {o};
    SecondaryMission pool;
    pool.id = "s2";
    pool.name = "Behind Enemy Lines";
    // The two empty strings stand for parts of the action that are not given, and they must
    // produce no line. The four filled ones come out as Starts, Units, Effect and Completes, in
    // that order and not in the order of the fields.
    pool.actions = {MissionAction{"Sabotage", "Shooting phase", "One unit", "", "", "End of turn", "Score 3VP"}};
    SecondaryMission empty;
    empty.id = "s3";
    empty.name = "Cleanse";
    missions->secondary.missions = {fixed, pool, empty};
    setReferenceProviderHookForTests([missions](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return missions; });
    auto* page = loaded(new ReferenceSecondaryMissionsScreen(QStringLiteral("s2")), 1280);
    // Only s1 is marked as fixed. The other two fall into the tactical group by default.
    EXPECT_EQ(labelTexts(page, "secondaryGroupHeader"), (QStringList{"FIXED MISSIONS", "TACTICAL MISSIONS"}));
    auto* assassination = page->findChild<QWidget*>(QStringLiteral("secondaryMission:s1"));
    ASSERT_TRUE(assassination);
    EXPECT_EQ(labelTexts(assassination, "missionCaption"), (QStringList{"AS A FIXED MISSION", "AS A TACTICAL MISSION", "SCORING"}));
    EXPECT_EQ(labelTexts(assassination, "missionVpBadge"), (QStringList{"4 VP", "3 VP (max 9)", "1 VP"}));
    EXPECT_EQ(assassination->findChild<QFrame*>(QStringLiteral("secondaryMissionCard"))->property("missionCard").toString(), "true");
    // The highlighted one is outlined, open and the page's anchor.
    auto* highlighted = page->findChild<QWidget*>(QString::fromLatin1(referencehighlight::anchorName));
    ASSERT_TRUE(highlighted);
    // The anchor takes the place of the tile's object name, so this tile cannot be found as
    // "secondaryMission:s2". The property keeps that name for whoever needs to know which mission
    // it is.
    EXPECT_EQ(highlighted->property("missionTileName").toString(), "secondaryMission:s2");
    EXPECT_EQ(highlighted->findChild<QFrame*>(QStringLiteral("secondaryMissionCard"))->property("missionCard").toString(), "highlighted");
    EXPECT_TRUE(highlighted->findChild<ReferenceExpandTile*>()->isExpanded());
    EXPECT_EQ(labelTexts(highlighted, "missionLabeled"),
              (QStringList{"Starts: Shooting phase", "Units: One unit", "Effect: Score 3VP", "Completes: End of turn"}));
    EXPECT_FALSE(assassination->findChild<ReferenceExpandTile*>()->isExpanded());
    EXPECT_EQ(labelTexts(page->findChild<QWidget*>(QStringLiteral("secondaryMission:s3")), "missionFallback").size(), 1);
    shot("09-secondary-missions");

    missions->secondary.missions = {pool};
    auto* poolOnly = loaded(new ReferenceSecondaryMissionsScreen(), 800);
    // A group without missions loses its header too, and without a highlight no tile carries the
    // anchor.
    EXPECT_EQ(labelTexts(poolOnly, "secondaryGroupHeader"), QStringList{"TACTICAL MISSIONS"});
    EXPECT_FALSE(poolOnly->findChild<QWidget*>(QString::fromLatin1(referencehighlight::anchorName)));
    missions->secondary.missions.clear();
    EXPECT_EQ(labelTexts(loaded(new ReferenceSecondaryMissionsScreen()), "missionsEmpty"), QStringList{"No secondary missions found"});
    missions->failure = "offline";
    auto* failed = loaded(new ReferenceSecondaryMissionsScreen());
    EXPECT_EQ(failed->errorText(), QStringLiteral("Failed to load secondary missions: offline"));
    missions->failure.reset();
    missions->secondary.missions = {pool};
    failed->findChild<QPushButton*>(QStringLiteral("referenceRetry"))->click();
    ASSERT_TRUE(waitUntil([&] { return !failed->isLoading(); }));
    EXPECT_EQ(labelTexts(failed, "secondaryGroupHeader"), QStringList{"TACTICAL MISSIONS"}) << "Retry loads again";
    // In the side pane the page has no header of its own; on a tab it has one.
    auto* embedded = loaded(ReferenceSecondaryMissionsScreen::fromArguments(QVariant(), true));
    EXPECT_FALSE(embedded->findChild<QWidget*>(QStringLiteral("pageHeader"))->isVisible());
    EXPECT_FALSE(embedded->searchBody()) << "the mission pages have no search field";
    auto* full = loaded(new ReferenceSecondaryMissionsScreen());
    EXPECT_TRUE(full->findChild<QWidget*>(QStringLiteral("pageHeader"))->isVisible());
}

// --- Real catalogues --------------------------------------------------------------------------

GameProfile catalogueDerived(GameProfile base) {
    // The profile is passed by value, so the change is made to a copy and the profile the caller
    // started from keeps its own reference kind.
    base.referenceKind = ReferenceKind::catalogueDerived;
    return base;
}

TEST_F(ReferencePagesTest, RealCataloguesGiveFactionDetachmentAndUnitPages) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installGameSystem(dir, QStringLiteral("wh40k-10e_main"));
    // Made after the game system is installed, so the provider finds the data when it is asked.
    // The test and the pages share this one provider through the hook.
    auto catalogue = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", catalogueDerived(GameProfiles::wh40k10e()));
    setReferenceProviderHookForTests([catalogue](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return catalogue; });
    const auto factions = awaitValue(catalogue->getAllFactions());
    std::string faction;
    // Matches part of the name, as real faction names may have more around it. There is no break,
    // so the last match is the one used.
    for (const auto& f : factions)
        if (f.find("Space Marines") != std::string::npos) faction = f;
    ASSERT_FALSE(faction.empty());

    auto* page = show(new ReferenceFactionDetailScreen(toQString(faction)), 1280);
    // Waits with a limit of its own in place of loaded(): reading a real catalogue can take far
    // longer than the ready answers of the fixture provider.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(page->errorText()) << page->errorText()->toStdString();
    const QStringList cards = sectionCards(page);
    EXPECT_TRUE(cards.contains("Detachments")) << cards.join(", ").toStdString();
    EXPECT_FALSE(cards.contains("Legends Units"));
    EXPECT_GE(page->findChildren<ReferenceListRow*>().size(), 10);
    ASSERT_FALSE(page->data().subfactions.empty());
    // Copied, not referenced: the pages shown in the loop below replace the host and destroy this
    // page together with its data.
    const auto subfactions = page->data().subfactions;
    const auto units = page->data().units;

    // Every detachment of the faction opens without an error, its upgrades as option tiles.
    for (const auto& name : subfactions) {
        auto* detachment = show(new ReferenceDetachmentDetailScreen({toQString(name), {}, {}, toQString(faction)}));
        ASSERT_TRUE(waitUntil([&] { return !detachment->isLoading(); }, std::chrono::seconds(60))) << name;
        EXPECT_FALSE(detachment->errorText()) << name;
        EXPECT_TRUE(detachment->data().catalogueDerived);
        // There must be one option tile per upgrade. The cast is there because Qt's list sizes are
        // signed and the vector's is not.
        EXPECT_EQ(static_cast<std::size_t>(detachment->findChildren<CatalogueOptionTile*>().size()), detachment->data().upgrades.size()) << name;
    }

    // A unit with option groups shows their choice texts.
    std::optional<Unit> withOptions;
    for (const Unit& u : units) {
        // Asks for the details of one unit after another and stops at the first with a group that
        // is not empty, so the real catalogue is read no further than needed.
        const auto details = awaitValue(catalogue->getUnitDetails(u.id)).toJson();
        if (details.contains("optionGroups") && !details["optionGroups"].empty()) {
            withOptions = u;
            break;
        }
    }
    ASSERT_TRUE(withOptions);
    auto* sheet = show(new CatalogueUnitDetailScreen(*withOptions));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(sheet->errorText());
    EXPECT_FALSE(sheet->findChildren<CatalogueOptionTile*>().isEmpty());
}

// Term descriptions of a real catalogue game read its reference side file ("meta/reference.json";
// the community data ships none, so the test writes one naming a keyword of a real unit). The
// "stats-keywords" section wins over a later definition, trailing asterisks and letter case do not
// matter, a two-word term finds its hyphenated id, and a term without a description answers false,
// so a page falls back to its search.
TEST_F(ReferencePagesTest, TermDescriptionsOfARealCatalogueGameComeFromItsSideFile) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    installGameSystem(dir, QStringLiteral("gaslands_main"));
    const GameProfile profile = catalogueDerived(GameProfiles::forSystemId("gaslands"));
    std::string keyword;
    {
        // This provider serves only to find a keyword and is gone at the end of the block. The one
        // under test is made after the side file is written, so it cannot have looked for the file
        // too early.
        auto first = std::make_shared<CatalogueReferenceProvider>("gaslands_main", profile);
        for (const std::string& faction : awaitValue(first->getAllFactions()))
            for (const Unit& unit : awaitValue(first->getUnitsByFaction(faction))) {
                const ReferenceJson* keywords = unit.data && unit.data->contains("keywords") ? &unit.data->at("keywords") : nullptr;
                // Takes the first keyword that is a string and keeps it, since the check for an
                // empty keyword turns later units away while the loops run on.
                if (keyword.empty() && keywords && keywords->is_array() && !keywords->empty() && keywords->front().is_string())
                    keyword = keywords->front().get<std::string>();
            }
    }
    ASSERT_FALSE(keyword.empty()) << "no unit of the real catalogue carries a keyword";
    // Builds the id as the lookup expects it: lower case, runs of spaces reduced to one, spaces
    // turned into hyphens. "Heavy  Weapon" would become "heavy-weapon".
    const std::string slug = QString::fromStdString(keyword).toLower().simplified().replace(QLatin1Char(' '), QLatin1Char('-')).toStdString();
    // The glossary stands first in the file with the same id, so taking the first match would give
    // "A later definition.". The winner has to be chosen by its section. The hazard entry has a
    // value and a summary but no detail.
    const ReferenceJson side = {
        {"sections",
         {{{"id", "glossary"}, {"title", "Glossary"}, {"entries", {{{"id", slug}, {"name", keyword}, {"type", "keyword"}, {"summary", "A later definition."}}}}},
          {{"id", "stats-keywords"},
           {"title", "Stats and keywords"},
           {"entries",
            {{{"id", slug}, {"name", keyword}, {"type", "keyword"}, {"summary", "What it means."}, {"detail", "What it means. In full."}},
             {{"id", "hazard-token"}, {"name", "Hazard Tokens"}, {"type", "game_rule"}, {"value", "6"}, {"summary", "Gained when skidding."}}}}}}}};
    writeStringAtomic(data_->path() + QStringLiteral("/BSData/gaslands_main/meta/reference.json"), side.dump());
    auto catalogue = std::make_shared<CatalogueReferenceProvider>("gaslands_main", profile);
    setReferenceProviderHookForTests([catalogue](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return catalogue; });
    const EditionReferenceSource source{profile.edition, profile, std::string("gaslands_main")};

    struct Case {
        std::string term;
        QString title;       // empty: no description
        QString subtitle;
        QString textPart;
    };
    // The hazard term is in the singular with stray spaces, while the entry's name is a plural. It
    // is reduced to "hazard-token" and found by its id, and the title shown is the entry's own
    // name.
    const Case cases[] = {
        {keyword + "**", toQString(keyword), {}, QStringLiteral("In full.")},
        {QString::fromStdString(keyword).toUpper().toStdString(), toQString(keyword), {}, QStringLiteral("What it means. In full.")},
        {" hazard   token ", QStringLiteral("Hazard Tokens"), {}, QStringLiteral("Gained when skidding.")},
        {"no such term anywhere", {}, {}, {}},
    };
    auto* page = show(new QWidget);
    for (const Case& c : cases) {
        const bool shown = awaitValue(GameTermDescription::show(page, toQString(c.term), source));
        processEvents();
        EXPECT_EQ(shown, !c.title.isEmpty()) << c.term;
        auto* dialog = host_->findChild<QDialog*>(QStringLiteral("gameTermDialog"));
        // The returned value and the dialog must agree: true with a dialog open, false with none.
        // That is what a caller relies on when it decides whether to search instead.
        ASSERT_EQ(dialog != nullptr, shown) << c.term;
        if (!dialog) continue;
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("gameTermTitle"))->text(), c.title) << c.term;
        QString body;
        // The body may be split over several labels, so their texts are joined before the expected
        // part is looked for.
        for (auto* l : dialog->findChild<QWidget*>(QStringLiteral("gameTermBody"))->findChildren<QLabel*>()) body += l->text();
        EXPECT_TRUE(body.contains(c.textPart)) << c.term << ": " << body.toStdString();
        EXPECT_FALSE(body.contains("A later definition.")) << c.term;
        // The dialog has to be gone before the next case, or the lookup by name could find this
        // one again and take it for the new one.
        dialog->findChild<QPushButton*>(QStringLiteral("gameTermClose"))->click();
        processEvents();
    }
    // The value of a rule stands first, in bold.
    const auto hazard = awaitValue(catalogue->describeTerm("hazard token"));
    ASSERT_TRUE(hazard);
    // The entry's value 6 is put in front as a bold paragraph, and the summary follows because
    // there is no detail. Where an entry has a detail, as the keyword does, that is the text
    // shown.
    EXPECT_EQ(hazard->text, "**6**\n\nGained when skidding.");
    // The subtitle comes from the entry's type: "game_rule" is turned into words.
    EXPECT_EQ(hazard->subtitle, "Game rule");

    // A term without a description searches in the page's own field instead.
    auto* inner = new QLabel(QStringLiteral("page"));
    auto* body = show(new ReferenceSearchableBody(inner, {}, {}, nullptr, 760));
    // The call is made from the label inside the page, not from the body, so the search field has
    // to be found by going outwards from the widget that asked. The lookup may finish later, hence
    // the wait for the field's text.
    describeOrSearch(inner, QStringLiteral("Nowhere Defined"));
    ASSERT_TRUE(waitUntil([&] { return body->field()->text() == "Nowhere Defined"; }));
    EXPECT_FALSE(host_->findChild<QDialog*>(QStringLiteral("gameTermDialog")));
}

}  // namespace
}  // namespace tallyhorn::test
