/*
 * Loads one faction's reference data in a coroutine and turns it into the widgets of a single
 * page. The constructor starts load(), which shows a spinner and hands the finished answer to
 * apply() on the screen, unless the screen is gone or a newer load has begun. apply() replaces
 * data_ as a whole and then shows either the page drawn by the current look or the column from
 * buildSections(). The kind of provider decides which queries run, and so which fields of Data are
 * filled and which sections appear. Rows carry copies of their route arguments, so a click does
 * not depend on data_.
 */
#include "ui/reference/reference_faction_detail_screen.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/reference_elements.h"
#include "core/util/log.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_rules_widgets.h"
#include "ui/base/navigation_service.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Opens a route without waiting for its result: the returned handle may be null, so it is tested
// before it is detached.
void referenceFactionDetailScreenOpenRoute(const QString& route, const QVariant& args) {
    auto opened = NavigationService::toNamed(route, args);
    if (opened) opened->detach();
}

using FactionData = ReferenceFactionDetailScreen::Data;

// The queries run one after another; any failure fails the whole load.
Future<FactionData> loadFaction(EditionReferenceSource source, std::shared_ptr<ReferenceDataProvider> provider, std::string faction) {
    // The parameters are taken by value because they must live in the coroutine across its
    // suspensions, long after load() has returned.
    FactionData out;
    out.terms = source.terms();
    // The provider's concrete type picks the branch, not the source's kind. This branch leaves
    // points, labels and legends empty; the one below leaves systemId, categories, upgrades and
    // introduction unset, and the section builder relies on those gaps.
    if (auto catalogue = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider)) {
        out.catalogueDerived = true;
        out.systemId = source.systemId;
        Future<std::vector<ArmyRule>> rules = catalogue->getArmyRulesByFaction(faction);
        out.rules = co_await rules;
        Future<std::vector<std::string>> subfactions = catalogue->getDetachmentsByFaction(faction);
        out.subfactions = co_await subfactions;
        Future<std::vector<Unit>> units = catalogue->getUnitsByFaction(faction);
        out.units = co_await units;
        Future<std::vector<std::string>> categories = catalogue->getUnitCategories(faction);
        out.categories = co_await categories;
        Future<std::vector<Enhancement>> upgrades = catalogue->getUpgradesByFaction(faction);
        std::vector<Enhancement> all = co_await upgrades;
        // Only upgrades tied to no detachment belong on the faction's page. With detachment ids
        // "", "a" and "", the first and third are kept, in that order. They are moved out, so the
        // gathered list must not be read afterwards.
        for (Enhancement& e : all)
            if (e.detachmentId.empty()) out.upgrades.push_back(std::move(e));
        Future<std::string> introduction = catalogue->getFactionIntroduction(faction);
        out.introduction = co_await introduction;
        // The companion game's page wants its art index in hand, as its faction list does.
        Future<void> prepared = ReferenceLook::current().prepareFactionList(source.systemId.value_or(std::string()));
        co_await prepared;
        co_return out;
    }
    Future<std::vector<ArmyRule>> rules = provider->getArmyRulesByFaction(faction);
    out.rules = co_await rules;
    Future<std::vector<std::string>> subfactions = provider->getDetachmentsByFaction(faction);
    out.subfactions = co_await subfactions;
    Future<std::vector<std::pair<std::string, std::int64_t>>> points = provider->getDetachmentPoints(faction);
    out.points = co_await points;
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> labels = provider->getDetachmentDispositionLabels();
    out.labels = co_await labels;
    Future<std::vector<Unit>> units = provider->getUnitsByFaction(faction, true);
    std::vector<Unit> loaded = co_await units;
    // Each unit is moved into exactly one of the two lists, which keep the order factionPageUnits
    // returned.
    for (Unit& u : referenceelements::factionPageUnits(std::move(loaded))) (u.isLegends() ? out.legends : out.units).push_back(std::move(u));
    co_return out;
}

// Finds a value by a linear search in which the first of several equal keys wins. The pointer
// refers into the given vector, so it holds only while that vector is unchanged. Null means no
// entry, which keeps a missing value apart from a stored 0.
template <class V>
const V* lookup(const std::vector<std::pair<std::string, V>>& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

QWidget* unitsSection(const QString& title, const std::vector<Unit>& units, bool open) {
    std::vector<QWidget*> rows;
    for (const Unit& unit : units) {
        auto* row = new ReferenceListRow(toQString(unit.name));
        // The click handler keeps its own copy of the unit, because a reload replaces data_ and
        // the references taken from it. The route receives the whole record, not just its name.
        QObject::connect(row, &QPushButton::clicked, row, [unit] { referenceFactionDetailScreenOpenRoute(QStringLiteral("/reference-unit"), QVariant::fromValue(unit)); });
        rows.push_back(referenceRow(row));
    }
    return new ReferenceSectionCard(title, rows, open, QStringLiteral("No units found"));
}

}  // namespace

// Gives data() the terms of one fixed game profile until the first answer replaces them, then
// starts loading at once. load() comes last because it reads faction_.
ReferenceFactionDetailScreen::ReferenceFactionDetailScreen(const QString& factionName, const std::optional<QString>& highlightUpgradeName,
                                                           bool embedded, QWidget* parent)
    : ReferenceScreenFrame(factionName, QStringLiteral("referenceFactionDetailScreen"), embedded, factionName, 760, {}, parent),
      faction_(factionName),
      highlight_(highlightUpgradeName) {
    data_.terms = ReferenceTerms{GameProfiles::wh40k10e()};
    load();
}

// Reads both argument forms by their exact type: a map entry that is absent or not a string is
// ignored rather than converted. Callers must expect null when no name results. A screen that is
// returned has no parent, so the caller takes it over.
ReferenceFactionDetailScreen* ReferenceFactionDetailScreen::fromArguments(const QVariant& arguments, bool embedded) {
    QString name;
    std::optional<QString> highlight;
    if (arguments.typeId() == QMetaType::QString) {
        name = arguments.toString();
    } else if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        const QVariant n = map.value(QStringLiteral("factionName"));
        if (n.typeId() == QMetaType::QString) name = n.toString();
        const QVariant h = map.value(QStringLiteral("highlightUpgradeName"));
        if (h.typeId() == QMetaType::QString) highlight = h.toString();
    }
    if (name.isEmpty()) return nullptr;
    return new ReferenceFactionDetailScreen(name, highlight, embedded);
}

void ReferenceFactionDetailScreen::load() {
    // Taken before the request starts, so that the answer of an earlier load still under way no
    // longer counts as current.
    const quint64 generation = nextGeneration();
    showLoading(ReferenceLook::current().spinnerColor());
    // Resolved anew on each load, so a retry follows the game selected by then.
    const EditionReferenceSource source = ReferenceSourceResolver::forReferenceTab();
    auto answer = loadFaction(source, referenceProviderOf(source), faction_.toStdString());
    QPointer<ReferenceFactionDetailScreen> self(this);
    answer.onFinished([self, answer, generation] {
        if (!self || !self->isCurrent(generation)) return;
        // A failure inside the coroutine surfaces at result(). apply() stands in the same block,
        // so an exception thrown while building the page also ends in the error view with its
        // retry.
        try {
            self->apply(answer.result());
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading faction data: ") + e.what());
            self->showError(QStringLiteral("Failed to load faction data: ") + QString::fromUtf8(e.what()), [self] {
                if (self) self->load();
            });
        }
    });
}

void ReferenceFactionDetailScreen::apply(Data data) {
    data_ = std::move(data);
    // A catalogue-derived game of the companion look has a faction page of that look.
    if (data_.catalogueDerived && ReferenceLook::druReferenceStyled()) {
        const Data& d = data_;
        // Built before the look is asked, since the page description carries it. If the look
        // returns no page, this parentless widget still belongs here and must be deleted; the
        // standard column then builds its own.
        QWidget* units = catalogueUnitsByType(d.categories, d.units, d.terms, d.systemId);
        ReferenceLook::FactionPage page{faction_, d.terms, toQString(d.introduction), d.subfactions, d.units, d.upgrades, units, highlight_, d.systemId};
        if (QWidget* own = ReferenceLook::current().factionPage(std::move(page))) return showContent(own);
        delete units;
    }
    showColumn(buildSections(), 760);
}

// Builds a new parentless column from data_, faction_ and highlight_ alone, so it can run
// repeatedly without a load. The introduction, the rules and the Legends section are left out when
// empty, while the subfaction section stays and says that nothing was found.
QWidget* ReferenceFactionDetailScreen::buildSections() {
    const Data& d = data_;
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("factionSections"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!d.introduction.empty()) layout->addWidget(referenceProse(toQString(d.introduction), false));
    if (!d.rules.empty()) layout->addWidget(new ArmyRulesWidget(d.rules, toQString(d.terms.factionRules())));
    if (d.terms.hasSubfactions()) {
        std::vector<QWidget*> rows;
        for (const std::string& name : d.subfactions) {
            // Points and labels are matched to the subfaction by name. A points value of 2 with
            // labels "A" and "B" gives "2 DP" and "A or B"; without an entry the text is empty.
            const auto* points = lookup(d.points, name);
            const auto* labels = lookup(d.labels, name);
            QStringList labelTexts;
            if (labels)
                for (const auto& l : *labels) labelTexts << toQString(l);
            auto* row = new ReferenceListRow(toQString(name), points ? QString::number(*points) + QStringLiteral(" DP") : QString(),
                                             labelTexts.join(QStringLiteral(" or ")));
            const QVariantMap args{{QStringLiteral("detachmentName"), toQString(name)}, {QStringLiteral("factionName"), faction_}};
            connect(row, &QPushButton::clicked, row, [args] { referenceFactionDetailScreenOpenRoute(QStringLiteral("/reference-detachment"), args); });
            rows.push_back(referenceRow(row));
        }
        const QString title = toQString(d.terms.subfactions());
        layout->addWidget(new ReferenceSectionCard(title, rows, true, QStringLiteral("No ") + title.toLower() + QStringLiteral(" found")));
    }
    if (d.catalogueDerived) {
        layout->addWidget(catalogueUnitsByType(d.categories, d.units, d.terms, d.systemId));
        if (!d.upgrades.empty()) {
            std::vector<QWidget*> tiles;
            QWidget* anchor = nullptr;
            for (const Enhancement& e : d.upgrades) {
                // Only the first upgrade with exactly this name is highlighted; the test on anchor
                // keeps a second one of the same name plain.
                const bool highlighted = highlight_ && !anchor && toQString(e.name) == *highlight_;
                auto* tile = CatalogueOptionTile::upgrade(e, d.terms, highlighted, false);
                if (highlighted) anchor = tile;
                tiles.push_back(tile);
            }
            // The section starts open whenever a highlight was asked for, even if no upgrade
            // matches it.
            layout->addWidget(new ReferenceSectionCard(toQString(d.terms.upgrades()), tiles, highlight_.has_value()));
            if (anchor) referencehighlight::anchorAndReveal(anchor);
        }
    } else {
        layout->addWidget(unitsSection(QStringLiteral("Units"), d.units, true));
    }
    if (!d.legends.empty()) layout->addWidget(unitsSection(QStringLiteral("Legends Units"), d.legends, false));
    return column;
}

}  // namespace tallyhorn
