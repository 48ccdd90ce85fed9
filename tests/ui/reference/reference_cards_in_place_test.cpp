// The datasheet's cards made in their place: every widget of a card is made under the parent it
// is shown in, so it is styled once, under the sheets it is drawn with. A widget made apart and
// moved under a styled page is styled again at every level it moves under: a third of a card's
// time in the list view's Datasheet tab.
#include "ui/support/ui_test_support.h"

#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/keyword_chip.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <vector>

namespace tallyhorn::test {
namespace {

// Counts the style changes of widgets once they are polished: the restyle of a widget already
// styled under another parent.
class RestyleWatch : public QObject {
public:
    RestyleWatch() { qApp->installEventFilter(this); }
    ~RestyleWatch() override { qApp->removeEventFilter(this); }
    // The restyled widgets that are `root` or under it.
    int under(const QWidget* root) const { return static_cast<int>(names(root).size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange && watched->isWidgetType() && static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished))
            restyled_.push_back(watched);
        return false;
    }

    std::vector<QPointer<QObject>> restyled_;

public:
    QStringList names(const QWidget* root) const {
        QStringList out;
        std::set<QObject*> seen;
        for (QObject* o : restyled_)
            if (o && seen.insert(o).second)
                for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget())
                    if (w == root) {
                        out << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(':') + o->objectName();
                        break;
                    }
        return out;
    }
};

class ReferenceCardsInPlaceTest : public ShellFixture {
protected:
    // A shown page under the reference sheet, as the Datasheet tab holds its cards.
    QWidget* page() {
        page_ = std::make_unique<QWidget>();
        AppTheme::styleWith(page_.get(), catalogueReferenceStyle);
        auto* layout = new QVBoxLayout(page_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        page_->resize(560, 900);
        page_->show();
        processEvents();
        return page_.get();
    }
    void place(QWidget* card) {
        static_cast<QVBoxLayout*>(page_->layout())->insertWidget(0, card);
        card->show();
        processEvents();
    }
    std::unique_ptr<QWidget> page_;
};

const ReferenceJson kProfiles = ReferenceJson::parse(R"([
    {"name": "Relic blade", "typeName": "Melee Weapons",
     "characteristics": [{"name": "Range", "value": "Melee"}, {"name": "A", "value": "5"}, {"name": "WS", "value": "2+"},
                         {"name": "S", "value": "6"}, {"name": "AP", "value": "-2"}, {"name": "D", "value": "2"},
                         {"name": "Keywords", "value": "Precision, Lethal Hits"}]},
    {"name": "Rites of Battle", "typeName": "Abilities",
     "characteristics": [{"name": "Description", "value": "Once per battle round, one unit from your army with this ability can use it."}]}])");

const ReferenceJson kOptions = ReferenceJson::parse(R"([
    {"name": "Relic blade", "profiles": [{"name": "Relic blade", "typeName": "Melee Weapons",
        "characteristics": [{"name": "A", "value": "5"}, {"name": "Keywords", "value": "Precision"}]}]},
    {"name": "Storm shield"}])");

std::vector<QWidget*> optionTiles(QWidget* into) {
    std::vector<QWidget*> tiles;
    for (const ReferenceJson& option : kOptions)
        tiles.push_back(new CatalogueOptionTile(QString::fromStdString(option.at("name").get<std::string>()), QStringLiteral("+5 pts"),
                                                QStringLiteral("Captain only"), option.value("profiles", ReferenceJson()), true,
                                                std::nullopt, into));
    return tiles;
}

Unit unitOf(const std::string& id, const std::string& name, const std::string& category) {
    return Unit{id, name, std::make_shared<const ReferenceJson>(ReferenceJson{{"category", category}, {"points", 80}, {"keywords", {"Infantry"}}})};
}

// Each kind of card the datasheet and faction pages make, made under the shown page: none of its
// widgets is styled a second time (made apart and moved in, the labels, cells and profiles of a
// card were each restyled, and every tile's arrow took a sheet of its own once shown).
TEST_F(ReferenceCardsInPlaceTest, ACardMadeInItsPlaceIsStyledOnce) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget* into)> make;
    };
    const ReferenceTerms terms{GameProfiles::wh40k10e()};
    const Case cases[] = {
        {"an option tile with profiles",
         [](QWidget* into) {
             return new CatalogueOptionTile(QStringLiteral("Relic blade"), QStringLiteral("+10 pts"), QStringLiteral("Captain only"), kProfiles,
                                            true, std::nullopt, into);
         }},
        {"an upgrade",
         [&terms](QWidget* into) {
             Enhancement e{"e1", "Artificer Armour", "", std::nullopt, 15, {}, {},
                           std::make_shared<const ReferenceJson>(ReferenceJson{{"restriction", "Faction only"}, {"profiles", kProfiles}})};
             return CatalogueOptionTile::upgrade(e, terms, true, false, into);
         }},
        {"a profile card",
         [](QWidget* into) {
             return new ReferenceSectionCard(
                 into, QStringLiteral("Abilities"),
                 [](QWidget* body) { return std::vector<QWidget*>{referenceProfiles(kProfiles, {}, QStringLiteral("Space Marines"), body)}; },
                 true, QStringLiteral("profiles:0"));
         }},
        {"an options card", [](QWidget* into) { return new ReferenceSectionCard(into, QStringLiteral("Wargear"), optionTiles, true); }},
        {"an empty card",
         [](QWidget* into) {
             return new ReferenceSectionCard(into, QStringLiteral("Units"), [](QWidget*) { return std::vector<QWidget*>{}; }, true, {},
                                             QStringLiteral("No units found"));
         }},
        {"units by type",
         [&terms](QWidget* into) {
             return catalogueUnitsByType({"Character", "Battleline"},
                                         {unitOf("u1", "Captain", "Character"), unitOf("u2", "Intercessors", "Battleline")}, terms,
                                         std::nullopt, into);
         }},
        {"a deferred card",
         [](QWidget* into) {
             auto* deferred = new DeferredCard(
                 [](QWidget* at) { return new ReferenceSectionCard(at, QStringLiteral("Wargear"), optionTiles, true); }, 200, into);
             deferred->build();
             return deferred;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* into = page();
        RestyleWatch watch;
        QWidget* card = c.make(into);
        place(card);
        ASSERT_TRUE(card->isVisible());
        EXPECT_GT(card->findChildren<QLabel*>().size(), 0);
        EXPECT_EQ(watch.under(card), 0) << watch.names(card).join(QStringLiteral(", ")).toStdString();
    }
}

// The card made in place draws what the card made apart and moved in drew, pixel for pixel, at
// the same size, in a light and a dark palette, and its tiles' arrows keep the colour of the
// surface they sit on after a switch.
TEST_F(ReferenceCardsInPlaceTest, ACardMadeInPlaceDrawsAsOneMadeApart) {
    struct Case {
        const char* what;
        std::function<QWidget*()> apart;
        std::function<QWidget*(QWidget*)> inPlace;
    };
    const Case cases[] = {
        {"profiles", [] { return new ReferenceSectionCard(QStringLiteral("Abilities"), {referenceProfiles(kProfiles)}, true); },
         [](QWidget* into) {
             return new ReferenceSectionCard(into, QStringLiteral("Abilities"),
                                             [](QWidget* body) { return std::vector<QWidget*>{referenceProfiles(kProfiles, {}, {}, body)}; }, true);
         }},
        {"options", [] { return new ReferenceSectionCard(QStringLiteral("Wargear"), optionTiles(nullptr), true); },
         [](QWidget* into) { return new ReferenceSectionCard(into, QStringLiteral("Wargear"), optionTiles, true); }},
    };
    for (const char* theme : {"cream", "standard_dark"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + c.what);
            QWidget* into = page();
            QWidget* apart = c.apart();
            place(apart);
            QWidget* made = c.inPlace(into);
            place(made);
            ASSERT_EQ(apart->size(), made->size());
            const QImage a = apart->grab().toImage();
            const QImage b = made->grab().toImage();
            EXPECT_EQ(a, b);
        }
    }
    // After a switch with the card open, each arrow is drawn in its surface's colour.
    QWidget* into = page();
    auto* card = new ReferenceSectionCard(into, QStringLiteral("Wargear"), optionTiles, true);
    place(card);
    for (const char* theme : {"cream", "standard_dark", "cream"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        const auto tiles = card->findChildren<ReferenceExpandTile*>();
        ASSERT_EQ(tiles.size(), 3);
        for (ReferenceExpandTile* tile : tiles) {
            const bool row = tile->property("referenceRowTile").toBool();
            const QColor wanted = row ? AppTheme::listItemSecondaryText() : AppTheme::readable(AppColors::secondaryText(), AppColors::cardBackground());
            if (!tile->arrow()->isVisible()) continue;
            EXPECT_EQ(tile->arrow()->palette().color(tile->arrow()->foregroundRole()).rgba(), wanted.rgba()) << tile->name().toStdString();
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
