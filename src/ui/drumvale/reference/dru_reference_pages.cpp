/*
 * Builds the faction page, the subfaction page and the list of units grouped by type. Both pages
 * show at once what their Input holds, then ask the tab's catalogue provider for ability profiles
 * and add these when the answer arrives. The faction page inserts one section at a remembered
 * place, while the subfaction page builds its content anew, since the answer can change the banner
 * too. The callbacks hold the page through a QPointer, because it may be closed before the answer
 * comes. druReferencePage gives both the same scrolling, centred column.
 */
#include "ui/drumvale/reference/dru_reference_pages.h"

#include "ui/widgets/count_text.h"

#include "app/drumvale/art/dru_art_service.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/datasheet_sections.h"
#include "core/util/log.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_ref_profiles.h"
#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_provider.h"
#include "ui/base/navigation_service.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

QVBoxLayout* druReferencePagesColumn(QWidget* owner, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

QWidget* druReferencePagesInset(QWidget* child, QMargins margins) {
    auto* box = new QWidget;
    druReferencePagesColumn(box, margins)->addWidget(child);
    return box;
}

void openRoute(const QString& route, const QVariant& arguments) {
    auto opened = NavigationService::toNamed(route, arguments);
    if (opened) opened->detach();
}

// The reference tab's provider when it is built from the installed catalogues.
std::shared_ptr<CatalogueReferenceProvider> tabCatalogue() {
    // The cast gives null for any other kind of provider, and the pages then stay without ability
    // profiles.
    return std::dynamic_pointer_cast<CatalogueReferenceProvider>(referenceProviderOf(ReferenceSourceResolver::forReferenceTab()));
}

// An introduction goes to one place: up to the limit into the banner, above it into the lore
// panel, and an empty one into neither. The callers test the longer case themselves, so the two
// conditions have to stay complementary.
bool fitsBanner(const QString& introduction) {
    return !introduction.isEmpty() && introduction.size() <= DruFactionPage::bannerIntroductionLimit;
}

// A longer introduction stands in a lore panel below the banner.
QWidget* lorePanel(const QString& introduction) {
    DruPanel::Options o;
    auto* panel = new DruPanel(new DruProse(introduction, true), o);
    panel->setObjectName(QStringLiteral("druIntroductionPanel"));
    return druReferencePagesInset(panel, QMargins(12, 8, 12, 0));
}

// The upgrade tiles of a page; every tile of the highlighted name starts open, the first carries
// the page's anchor.
std::vector<QWidget*> upgradeTiles(const std::vector<Enhancement>& upgrades, const ReferenceTerms& terms,
                                   const std::optional<QString>& highlighted, bool onSubfactionPage) {
    std::vector<QWidget*> tiles;
    QWidget* anchor = nullptr;
    for (const Enhancement& e : upgrades) {
        // With the upgrades A, B, B and B highlighted, tiles two and three open and tile two
        // becomes the anchor. The name must match exactly, case included.
        const bool open = highlighted && toQString(e.name) == *highlighted;
        auto* tile = CatalogueOptionTile::upgrade(e, terms, open, onSubfactionPage);
        if (open && !anchor) anchor = tile;
        tiles.push_back(tile);
    }
    if (anchor) referencehighlight::anchorAndReveal(anchor);
    return tiles;
}

// Missing data, a missing list or one that is no array gives an empty result; an entry without
// text is kept as its raw JSON.
std::vector<QString> keywordsOf(const Unit& unit) {
    std::vector<QString> out;
    const ReferenceJson* list = unit.data ? datasheet::member(unit.data.get(), "keywords") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const ReferenceJson& k : *list) out.push_back(toQString(datasheet::textOf(&k).value_or(k.dump())));
    return out;
}

using SubfactionLoad = std::pair<std::vector<Profile>, std::optional<QString>>;

// The subfaction's profiles, then its faction when none is known.
Future<SubfactionLoad> loadSubfaction(std::shared_ptr<CatalogueReferenceProvider> provider, std::string subfaction,
                                      std::optional<QString> known) {
    // The parameters are taken by value because the coroutine can be suspended at co_await while
    // its caller moves on; a reference could dangle by then.
    Future<std::vector<Profile>> profiles = provider->getSubfactionProfiles(subfaction);
    std::vector<Profile> loaded = co_await profiles;
    if (!known) {
        Future<std::optional<std::string>> owner = provider->getSubfactionFaction(subfaction);
        const std::optional<std::string> found = co_await owner;
        if (found) known = toQString(*found);
    }
    co_return SubfactionLoad{std::move(loaded), std::move(known)};
}

}  // namespace

// Centres the content in a column of at most 760 pixels inside a vertical scroll area. In a
// viewport 1000 wide without side insets, the content takes 760 and the two side stretches share
// the other 240. In a narrower one the content gets the full width, as it has the only stretch
// factor above zero in its row.
QWidget* druReferencePage(QWidget* content, QMargins insets) {
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(insets);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    content->setMaximumWidth(760);
    row->addWidget(content, 1);
    row->addStretch(0);
    outer->addLayout(row);
    // Takes up the spare height, so that short content stays at the top.
    outer->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("druReferenceScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and the widget inside its viewport are made transparent so that the game
    // page behind them shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(holder);
    return new DruGamePage(scroll);
}

// ---- Faction page ----------------------------------------------------------------------------

DruFactionPage::DruFactionPage(Input input, QWidget* parent) : QWidget(parent), input_(std::move(input)) {
    setObjectName(QStringLiteral("druFactionPage"));
    const auto system = druReferenceSystem();
    auto* content = new QWidget;
    column_ = druReferencePagesColumn(content);
    DruFactionBanner::Options banner;
    banner.subtitle = QStringLiteral("Faction \u00B7 ") + countOf(static_cast<long long>(input_.units.size()), QStringLiteral("unit"), QStringLiteral("units"));
    if (fitsBanner(input_.introduction)) banner.philosophy = input_.introduction;
    column_->addWidget(new DruFactionBanner(system, input_.faction, banner));
    if (input_.introduction.size() > bannerIntroductionLimit) column_->addWidget(lorePanel(input_.introduction));
    // The profiles arrive after the sections below are in place, so their slot is noted now: 1
    // with the banner alone, 2 with a lore panel. A widget inserted above this slot later would
    // make the index wrong.
    abilityAt_ = column_->count();

    const std::string subfactionTerm(input_.terms.profile.subfactionTerm);
    // An empty term leaves the section out. With a term but no subfactions the section still
    // stands: "Detachment" gives the title "Detachments" and the line "No detachments found".
    if (!subfactionTerm.empty()) {
        const QString title = toQString(subfactionTerm) + QStringLiteral("s");
        std::vector<QWidget*> rows;
        for (const std::string& name : input_.subfactions) {
            DruRow::Options o;
            const QVariantMap args{{QStringLiteral("detachmentName"), toQString(name)}, {QStringLiteral("factionName"), input_.faction}};
            o.onTap = [args] { openRoute(QStringLiteral("/reference-detachment"), args); };
            auto* row = new DruRow(toQString(name), o);
            row->setObjectName(QStringLiteral("druSubfactionRow"));
            rows.push_back(row);
        }
        DruSection::Options o;
        o.emptyText = QStringLiteral("No ") + title.toLower() + QStringLiteral(" found");
        auto* section = new DruSection(title, rows, o);
        section->setObjectName(QStringLiteral("druSubfactionSection"));
        column_->addWidget(section);
    }
    if (input_.unitsView) column_->addWidget(input_.unitsView);
    if (!input_.upgrades.empty()) {
        const auto tiles = upgradeTiles(input_.upgrades, input_.terms, input_.highlightedUpgrade, false);
        column_->addWidget(new ReferenceSectionCard(toQString(input_.terms.upgrades()), tiles, input_.highlightedUpgrade.has_value()));
    }
    column_->addStretch(1);
    druReferencePagesColumn(this)->addWidget(druReferencePage(content, QMargins(0, 0, 0, 24)));

    auto catalogue = tabCatalogue();
    if (!catalogue) return;
    QPointer<DruFactionPage> self(this);
    auto answer = catalogue->getFactionAbilityProfiles(input_.faction.toStdString());
    // A failed load is logged and passed on as an empty list, for which showAbilities adds no
    // section.
    answer.onFinished([self, answer] {
        std::vector<Profile> profiles;
        try {
            profiles = answer.result();
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading faction abilities: ") + e.what());
        }
        // A page closed meanwhile drops the answer.
        if (self) self->showAbilities(std::move(profiles));
    });
}

void DruFactionPage::showAbilities(std::vector<Profile> profiles) {
    abilities_ = std::move(profiles);
    // At most one section is inserted; a further call would replace abilities_ but leave the
    // section as it stands.
    if (abilities_.empty() || abilitySection_) return;
    auto* block = new DruRefProfiles(abilities_, input_.faction, std::nullopt, std::nullopt, false);
    abilitySection_ = new DruSection(toQString(input_.terms.factionRules()), {druReferencePagesInset(block, QMargins(12, 12, 12, 12))}, DruSection::Options());
    abilitySection_->setObjectName(QStringLiteral("druFactionAbilities"));
    column_->insertWidget(abilityAt_, abilitySection_);
}

// ---- Subfaction page -------------------------------------------------------------------------

DruSubfactionPage::DruSubfactionPage(Input input, QWidget* parent) : QWidget(parent), input_(std::move(input)), faction_(input_.faction) {
    setObjectName(QStringLiteral("druSubfactionPage"));
    auto* host = new QWidget;
    holder_ = druReferencePagesColumn(host);
    druReferencePagesColumn(this)->addWidget(druReferencePage(host, QMargins(0, 0, 0, 24)));
    // The first build shows banner, introduction and upgrades without waiting for the profiles. It
    // adds to holder_, so that column must exist before it.
    build();

    auto catalogue = tabCatalogue();
    if (!catalogue) {
        loaded_ = true;
        return;
    }
    QPointer<DruSubfactionPage> self(this);
    auto answer = loadSubfaction(catalogue, input_.subfaction.toStdString(), faction_);
    answer.onFinished([self, answer] {
        if (!self) return;
        try {
            // The result is unpacked before anything is assigned, so on failure profiles_ and
            // faction_ keep their values. The page is marked loaded and built again in that case
            // as well.
            auto [profiles, faction] = answer.result();
            self->profiles_ = std::move(profiles);
            self->faction_ = std::move(faction);
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading subfaction abilities: ") + e.what());
        }
        self->loaded_ = true;
        self->build();
    });
}

// Makes the whole content anew from the current fields, so it can run again after the answer. The
// upgrade tiles are new as well, and a highlighted one is anchored and revealed a second time.
void DruSubfactionPage::build() {
    // deleteLater leaves the old content in the layout until the event loop runs; hiding it first
    // keeps it from taking space beside the new one.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    const QString faction = faction_.value_or(QString());
    const QString term = toQString(std::string(input_.terms.profile.subfactionTerm));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("druSubfactionContent"));
    auto* layout = druReferencePagesColumn(content);
    DruFactionBanner::Options banner;
    banner.name = input_.subfaction;
    // The term "Detachment" with the faction "Northfolk" gives "Detachment · Northfolk"; while the
    // faction is unknown the term stands alone.
    banner.subtitle = faction.isEmpty() ? term : term + QStringLiteral(" \u00B7 ") + faction;
    if (fitsBanner(input_.introduction)) banner.philosophy = input_.introduction;
    layout->addWidget(new DruFactionBanner(druReferenceSystem(), faction, banner));
    if (input_.introduction.size() > DruFactionPage::bannerIntroductionLimit) layout->addWidget(lorePanel(input_.introduction));
    if (!profiles_.empty()) {
        auto* block = new DruRefProfiles(profiles_, faction.isEmpty() ? std::nullopt : std::optional<QString>(faction), std::nullopt,
                                         std::nullopt, false);
        auto* section = new DruSection(toQString(input_.terms.subfactionRules()), {druReferencePagesInset(block, QMargins(12, 12, 12, 12))}, DruSection::Options());
        section->setObjectName(QStringLiteral("druSubfactionAbilities"));
        layout->addWidget(section);
    }
    if (!input_.upgrades.empty()) {
        const auto tiles = upgradeTiles(input_.upgrades, input_.terms, input_.highlightedUpgrade, true);
        layout->addWidget(new ReferenceSectionCard(toQString(input_.terms.upgrades()), tiles, true));
    }
    holder_->addWidget(content);
    content_ = content;
}

// ---- Units by type ---------------------------------------------------------------------------

QWidget* druUnitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units, const ReferenceTerms& terms,
                        const std::optional<std::string>& systemId) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druUnitsByType"));
    auto* layout = druReferencePagesColumn(box);
    // With no units the type names are passed over and a single section carries the message.
    if (units.empty()) {
        DruSection::Options o;
        o.emptyText = QStringLiteral("No units found");
        layout->addWidget(new DruSection(QStringLiteral("Units"), {}, o));
        return box;
    }
    // Portraits only for units the loaded index has one for; no index yet, no portraits.
    DruArtService* art = DruArtService::registered();
    const DruArtService::IndexPtr index = art && systemId ? art->peek(*systemId) : nullptr;
    // Sections follow the order of typeNames, and units keep their own order within them. A unit
    // whose category is missing or not in typeNames appears nowhere, while a type without units
    // still gets its section.
    for (const std::string& type : typeNames) {
        std::vector<QWidget*> rows;
        for (const Unit& unit : units) {
            const auto category = unit.data ? datasheet::textOf(datasheet::member(unit.data.get(), "category")) : std::nullopt;
            if (!category || *category != type) continue;
            DruRow::Options o;
            if (index && index->portraitByEntryId(unit.id)) {
                // The placeholder has the same 42 pixels as the picture it is handed over with,
                // and the frame of 44 leaves one pixel on each side.
                auto* loading = new QWidget;
                loading->setFixedSize(42, 42);
                o.leading = new DruFramed(DruArtImage::unit(systemId, unit.id, {}, {}, loading, 42), std::nullopt, 44);
            }
            QStringList keywords;
            for (const QString& k : keywordsOf(unit)) keywords << k;
            if (!keywords.isEmpty()) o.subtitle = keywords.join(QStringLiteral(" \u00B7 "));
            const ReferenceJson* points = unit.data ? datasheet::member(unit.data.get(), "points") : nullptr;
            // Only an integer gives a points tag; otherwise the row has no trailing widget.
            if (points && points->is_number_integer()) {
                auto* tag = new QLabel(DruType::caps(toQString(terms.points(points->get<std::int64_t>()))));
                tag->setObjectName(QStringLiteral("druUnitPoints"));
                DruType::micro(QColor::fromRgba(DruPalette::ink), 10.5, 700).applyTo(tag);
                o.trailing = tag;
            }
            // The unit is copied into the handler, since units is a reference that may have ended
            // before the row is tapped.
            o.onTap = [unit] { openRoute(QStringLiteral("/reference-unit"), QVariant::fromValue(unit)); };
            auto* row = new DruRow(toQString(unit.name), o);
            row->setObjectName(QStringLiteral("druUnitRow"));
            rows.push_back(row);
        }
        // An empty type name would leave the section without a title, so it is headed "Units".
        layout->addWidget(new DruSection(type.empty() ? QStringLiteral("Units") : toQString(type), rows, DruSection::Options()));
    }
    return box;
}

}  // namespace tallyhorn
