/*
 * Shows one detachment: its rules, keywords, enhancements and stratagems. Route arguments are
 * checked by argumentsOf, and the constructor starts load at once. That runs the loadDetachment
 * coroutine, stores its answer in data_ and then shows either a page supplied by the current look
 * or the column made by buildSections. A generation number ties each answer to the load that asked
 * for it, so an outdated one is dropped. Errors end in a message whose retry calls load again.
 */
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/theme/role_widgets.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/datasheet_sections.h"
#include "core/reference/reference_elements.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_rules_widgets.h"
#include "ui/reference/reference_widgets.h"
#include "ui/reference/stratagems_widget.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Data = ReferenceDetachmentDetailScreen::Data;

// The parameters are taken by value because the coroutine outlives the call: it may be suspended
// after load has returned. Each request is made only after the one before has been answered, and
// an exception from any of them ends the whole load, so no half-filled data reaches the screen.
Future<Data> loadDetachment(EditionReferenceSource source, std::shared_ptr<ReferenceDataProvider> provider, std::string name) {
    Data out;
    out.terms = source.terms();
    // The provider's type decides this, not the source. Only a catalogue provider is asked for
    // lore, and the flag later selects the tiles, the titles and the way names are compared.
    if (auto catalogue = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider)) {
        out.catalogueDerived = true;
        Future<ReferenceJson> lore = catalogue->getSubfactionLore(name);
        const ReferenceJson loaded = co_await lore;
        // Lore without this text gives an empty string, for which buildSections adds no prose.
        out.philosophy = datasheet::textOf(datasheet::member(&loaded, "philosophy")).value_or(std::string());
    }
    Future<std::vector<DetachmentRule>> rules = provider->getDetachmentRules(name);
    out.rules = co_await rules;
    Future<std::vector<Enhancement>> upgrades = provider->getEnhancementsByDetachment(name);
    out.upgrades = co_await upgrades;
    Future<std::vector<Stratagem>> stratagems = provider->getStratagemsByDetachment(name);
    out.stratagems = co_await stratagems;
    Future<std::vector<std::string>> keywords = provider->getDetachmentUniqueKeywords(name);
    out.keywords = co_await keywords;
    co_return out;
}

// A missing key yields an invalid variant, so it is treated like a value of another type: none. An
// empty string is still returned as a value, and callers that mind must test for it.
std::optional<QString> textArg(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

QFrame* panel(QWidget* parent) {
    auto* box = new ReferencePanelFrame(parent);
    box->setProperty("referencePanel", true);
    // weaponTable casts this layout back to QVBoxLayout, so its type must not change without
    // changing that cast.
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    return box;
}

// The enhancement's weapons in the datasheet's table form, ranged then melee.
QWidget* weaponTable(const std::vector<ReferenceJson>& weapons, QWidget* parent) {
    // weaponBlocks reads its weapons from a datasheet's details object, so the list is wrapped in
    // an object of that shape.
    ReferenceJson details = ReferenceJson::object();
    details["weapons"] = ReferenceJson::array();
    for (const auto& w : weapons) details["weapons"].push_back(w);
    auto* box = panel(parent);
    box->setObjectName(QStringLiteral("enhancementWeapons"));
    for (bool melee : {false, true}) {
        const auto blocks = datasheet::weaponBlocks(details, melee);
        // Skipping here avoids a row of column headers with no weapons below it.
        if (blocks.empty()) continue;
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        const auto& headers = datasheet::weaponHeaders(melee);
        // Both the headers and the values of each block are read at indices 0 to 5, so each must
        // hold at least six entries.
        for (int i = 0; i < 6; ++i) {
            auto* h = referenceui::plainLabel(QString::fromUtf8(headers[static_cast<std::size_t>(i)]), 12, QFont::Bold, AppColors::primaryText(), box);
            grid->addWidget(h, 0, i);
        }
        // Row 0 holds the headers. Each weapon takes two rows: the first has its heading in row 1
        // across all six columns and its values in row 2, the second uses rows 3 and 4.
        int row = 1;
        for (const auto& block : blocks) {
            auto* heading = referenceui::plainLabel(toQString(block.heading), 13, QFont::Bold, AppColors::primaryText(), box);
            heading->setObjectName(QStringLiteral("weaponHeading"));
            grid->addWidget(heading, row++, 0, 1, 6);
            for (int i = 0; i < 6; ++i) {
                auto* cell = referenceui::plainLabel(toQString(block.values[static_cast<std::size_t>(i)]), 13, QFont::Normal, AppColors::primaryText(), box);
                cell->setObjectName(QStringLiteral("weaponCell"));
                grid->addWidget(cell, row, i);
            }
            ++row;
        }
        static_cast<QVBoxLayout*>(box->layout())->addLayout(grid);
    }
    return box;
}

}  // namespace

// The base class is initialised before args_, so it reads the names while arguments is still
// whole; only then is it moved from.
ReferenceDetachmentDetailScreen::ReferenceDetachmentDetailScreen(Arguments arguments, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(arguments.detachmentName, QStringLiteral("referenceDetachmentDetailScreen"), embedded,
                           arguments.factionName.value_or(QString()), 760, {}, parent),
      args_(std::move(arguments)) {
    // Gives the terms a value until the first load replaces data_ as a whole.
    data_.terms = ReferenceTerms{GameProfiles::wh40k10e()};
    load();
}

// Accepts either a bare string, taken as the detachment's name, or a map with the name and
// optional extras. Any other type leaves the name empty and so gives none, as does a map without a
// name.
std::optional<ReferenceDetachmentDetailScreen::Arguments> ReferenceDetachmentDetailScreen::argumentsOf(const QVariant& arguments) {
    Arguments out;
    if (arguments.typeId() == QMetaType::QString) {
        out.detachmentName = arguments.toString();
    } else if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        out.detachmentName = textArg(map, "detachmentName").value_or(QString());
        out.highlightStratagemName = textArg(map, "highlightStratagemName");
        out.highlightEnhancementName = textArg(map, "highlightEnhancementName");
        out.factionName = textArg(map, "factionName");
        out.gameSystemId = textArg(map, "gameSystemId");
        // An empty id counts as not given, so load falls back to the Reference tab's source
        // instead of looking up an edition for an empty id.
        if (out.gameSystemId && out.gameSystemId->isEmpty()) out.gameSystemId.reset();
    }
    if (out.detachmentName.isEmpty()) return std::nullopt;
    return out;
}

// Returns null for arguments without a detachment name, so the caller must check. The screen is
// made without a parent and belongs to the caller until it is placed.
ReferenceDetachmentDetailScreen* ReferenceDetachmentDetailScreen::fromArguments(const QVariant& arguments) {
    auto args = argumentsOf(arguments);
    if (!args) return nullptr;
    return new ReferenceDetachmentDetailScreen(std::move(*args), true);
}

void ReferenceDetachmentDetailScreen::load() {
    // Taken before the request starts. If load runs again meanwhile, the first answer no longer
    // matches the current generation and is ignored, even if it arrives last.
    const quint64 generation = nextGeneration();
    // buildSections sets this only when there are stratagems, so without the reset it would keep
    // pointing to the widget of an earlier load.
    stratagems_ = nullptr;
    showLoading(ReferenceLook::current().spinnerColor());
    // A game system named in the arguments wins over the one the Reference tab shows.
    const EditionReferenceSource source = args_.gameSystemId ? EditionReferenceSource::forSystemId(args_.gameSystemId->toStdString())
                                                             : ReferenceSourceResolver::forReferenceTab();
    auto answer = loadDetachment(source, referenceProviderOf(source), args_.detachmentName.toStdString());
    // The screen may be closed while the data loads; the guarded pointer then turns null and the
    // callback does nothing.
    QPointer<ReferenceDetachmentDetailScreen> self(this);
    answer.onFinished([self, answer, generation] {
        if (!self || !self->isCurrent(generation)) return;
        try {
            // Reading the result and building the page both lie within the try block, so an
            // exception from either is logged and shown with a retry.
            self->data_ = answer.result();
            // A catalogue-derived game may have a subfaction page of its own look.
            const Data& d = self->data_;
            if (d.catalogueDerived) {
                const Arguments& a = self->args_;
                ReferenceLook::SubfactionPage page{a.detachmentName, a.factionName, d.terms, toQString(d.philosophy), d.upgrades, a.highlightEnhancementName};
                // A null page means the look has none of its own, and the common sections below
                // are shown instead.
                if (QWidget* own = ReferenceLook::current().subfactionPage(std::move(page))) return self->showContent(own);
            }
            self->showColumn(self->buildSections(), 760);
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading detachment data: ") + e.what());
            self->showError(QStringLiteral("Failed to load detachment data: ") + QString::fromUtf8(e.what()), [self] {
                if (self) self->load();
            });
        }
    });
}

// Sections without data are left out entirely, so no empty card appears. The method reads data_
// and args_, so it must run after the answer has been stored.
QWidget* ReferenceDetachmentDetailScreen::buildSections() {
    const Data& d = data_;
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("detachmentSections"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!d.philosophy.empty()) layout->addWidget(referenceProse(toQString(d.philosophy), true));
    if (!d.rules.empty() || !d.keywords.empty())
        layout->addWidget(new DetachmentRulesWidget(d.rules, d.keywords, args_.factionName.value_or(QString()), toQString(d.terms.subfactionRules())));
    QWidget* anchor = nullptr;
    if (!d.upgrades.empty()) {
        std::vector<QWidget*> tiles;
        for (const Enhancement& e : d.upgrades) {
            // Catalogue names compare as stored; the edition references' names are cleaned first.
            const QString name = d.catalogueDerived ? toQString(e.name) : toQString(TextUtils::cleanTextForDisplay(e.name));
            // The first match sets the anchor, which stops later ones: of two upgrades with the
            // same name, only the first is highlighted and scrolled to.
            const bool highlighted = args_.highlightEnhancementName && !anchor && name == *args_.highlightEnhancementName;
            QWidget* tile = d.catalogueDerived ? CatalogueOptionTile::upgrade(e, d.terms, highlighted, true) : enhancementTile(e, highlighted);
            if (highlighted) anchor = tile;
            tiles.push_back(tile);
        }
        const QString title = d.catalogueDerived ? toQString(d.terms.upgrades()) : QStringLiteral("Enhancements");
        layout->addWidget(new ReferenceSectionCard(title, tiles, true));
    }
    if (!d.stratagems.empty()) {
        // The cleaning function is handed over together with the name to highlight, so the widget
        // does its own matching; the anchor here concerns upgrades only.
        stratagems_ = new StratagemsWidget(d.stratagems, [](std::string_view s) { return TextUtils::cleanTextForDisplay(s); },
                                           args_.highlightStratagemName);
        layout->addWidget(stratagems_);
    }
    // Left until the tile sits in its card and the card in the column, so the tile's place among
    // its parents is settled.
    if (anchor) referencehighlight::anchorAndReveal(anchor);
    return column;
}

// The outer widget only adds margins around the tile. The title and points go into the header row,
// and the description, weapons and attach groups into the body, each in its own panel and only
// when present.
QWidget* ReferenceDetachmentDetailScreen::enhancementTile(const Enhancement& e, bool highlighted) {
    auto* outer = new QWidget;
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(8, 4, 8, 4);
    const QString name = toQString(TextUtils::cleanTextForDisplay(e.name));
    auto* tile = new ReferenceExpandTile(name, highlighted, {}, outer);
    tile->setProperty("ruleTile", true);
    auto* title = referenceui::listItemLabel(name, 13, QFont::Bold, tile);
    title->setObjectName(QStringLiteral("enhancementName"));
    title->setProperty("onListItem", true);
    title->setWordWrap(true);
    tile->titleRow()->addWidget(title, 1);
    // Tests whether a cost is given, not its value, so a cost of 0 still shows as "0 pts".
    if (e.basePointsCost) {
        auto* badge = referenceTag(QString::number(*e.basePointsCost) + QStringLiteral(" pts"), tile);
        badge->setObjectName(QStringLiteral("enhancementPoints"));
        tile->titleRow()->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Lets clicks on the labels fall through to the header beneath them. It finds only labels that
    // exist by now, so anything added to the header must come before this line.
    for (QLabel* l : tile->header()->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* body = new QWidget(tile);
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(8, 0, 8, 0);
    lines->setSpacing(8);
    if (e.description && !e.description->empty()) {
        auto* box = panel(body);
        auto* text = referenceui::richLabel(toQString(*e.description), 14, AppColors::primaryText(), box);
        text->setObjectName(QStringLiteral("enhancementDescription"));
        box->layout()->addWidget(text);
        lines->addWidget(box);
    }
    if (!e.weapons.empty()) lines->addWidget(weaponTable(e.weapons, body));
    for (const ReferenceJson& group : e.attachGroups) {
        const std::string type = datasheet::textOf(datasheet::member(&group, "type")).value_or(std::string());
        QStringList names;
        // A group whose names are missing or not an array keeps an empty list, and its panel then
        // shows the lead alone.
        if (const ReferenceJson* list = datasheet::member(&group, "names"); list && list->is_array())
            for (const auto& n : *list) names << toQString(datasheet::textOf(&n).value_or(std::string()));
        auto* box = panel(body);
        auto* text = new QLabel(box);
        text->setObjectName(QStringLiteral("attachGroup"));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        const QString lead = toQString(referenceelements::attachGroupLead(type));
        // Lead and names are escaped because the label reads its text as HTML; the bold tags are
        // the only markup. With the names A and B, the line reads as the lead in bold followed by
        // "A, B".
        text->setText(QStringLiteral("<b>") + lead.toHtmlEscaped() + QStringLiteral("</b> ") + names.join(QStringLiteral(", ")).toHtmlEscaped());
        // Holds the same line without tags or escapes, since text() would return the HTML.
        text->setProperty("plainText", lead + QLatin1Char(' ') + names.join(QStringLiteral(", ")));
        TextStyle::apply(text, 14);
        box->layout()->addWidget(text);
        lines->addWidget(box);
    }
    lines->addSpacing(4);
    tile->body()->addWidget(body);
    margin->addWidget(tile);
    return outer;
}

}  // namespace tallyhorn
