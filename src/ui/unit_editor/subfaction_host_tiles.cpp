/*
 * Presents the selection that holds an army's faction and subfaction choice, in game systems whose
 * profile names such a host. Two tiles show the current values; a tap stores the chosen part in
 * one shared cell and then calls the owner, and later queries read that cell to pick the part or
 * reference page to show. The other two widgets list the abilities carried by the host and, in the
 * rules section, by its children too. The faction page also loads an introduction that may arrive
 * after the page is built, or after it is gone.
 */
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "app/util/qt_text.h"
#include "ui/theme/app_theme.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/base/service_registry.h"
#include "app/shell/game_data_service.h"
#include "ui/reference/open_list_reference.h"
#include "core/reference/edition_reference_source.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"
#include "core/util/log.h"
#include "ui/reference/markup_text.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/unit_editor/unit_profile_blocks.h"
#include "ui/widgets/collapsible_card.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

QPushButton* hostTile(const QString& title, const QString& value, const QString& name, QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setObjectName(name);
    tile->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    auto* texts = new QVBoxLayout();
    auto* t = new QLabel(title, tile);
    TextStyle::apply(t, 14, QFont::Bold);
    auto* v = new QLabel(value, tile);
    v->setObjectName(QStringLiteral("hostTileValue"));
    v->setWordWrap(true);
    texts->addWidget(t);
    texts->addWidget(v);
    row->addLayout(texts, 1);
    row->addWidget(new QLabel(QStringLiteral("›"), tile));
    // A push button takes its size hint from its own text and icon, both empty here, and not from
    // the layout inside it. The minimum height makes room for the two lines of text.
    tile->setMinimumHeight(56);
    // The sheet is given as a function, so its colours are read when it runs and not fixed here.
    AppTheme::styleWith(tile, [] { return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; text-align: left; }")
                            .arg(AppColors::listItemBackground().name(), AppColors::listItemBorder().name()); });
    return tile;
}

const GameProfile profileOf(const ArmyList& list) { return GameProfiles::forSystemId(list.gameSystemId); }

// One block of abilities: a card open at first, one tile per profile.
QWidget* abilitiesBlock(const QString& title, const std::vector<Profile>& profiles, bool expandEach, QWidget* parent) {
    // The outer card starts open in either case; expandEach decides only whether the abilities
    // inside it do.
    auto* card = new CollapsibleCard(title, true, parent);
    card->setObjectName(QStringLiteral("hostRulesBlock:") + title);
    for (const auto& p : profiles) {
        auto* ability = new CollapsibleCard(toQString(p.name), expandEach, card);
        ability->body()->addWidget(UnitProfileBlocks::genericProfile(p, false, ability));
        card->body()->addWidget(ability);
    }
    return card;
}
}  // namespace

// One cell for the whole program, made at the first call and empty until a part is set. It is not
// tied to a list or a host, so a part stays set when another list is looked at.
RxValueCell<std::optional<SubfactionHostPart>>& SubfactionHostTiles::openedPart() {
    static RxValueCell<std::optional<SubfactionHostPart>> part;
    return part;
}

// The check for an empty host name keeps a selection without a name from matching a system that
// has no host.
bool SubfactionHostTiles::appliesTo(const Selection& topLevel, const GameProfile& profile) {
    return !profile.isWh40k() && !profile.subfactionHostName.empty() && topLevel.name == profile.subfactionHostName;
}

// Empty in two cases: the selection is not the host, or no part has been opened yet.
std::optional<SubfactionHostPart> SubfactionHostTiles::partFor(const Selection& selection, const GameProfile& profile) {
    if (!appliesTo(selection, profile)) return std::nullopt;
    return openedPart().value();
}

// The first force with a catalogue name decides, even if later forces have others: names "", "A",
// "B" give "A". The list's own catalogue serves when there are no forces or none has a name.
std::string SubfactionHostTiles::listFaction(const ArmyList& list) {
    for (const auto& force : list.forces())
        if (!force->catalogueName.empty()) return force->catalogueName;
    return list.catalogue;
}

QString SubfactionHostTiles::chosenText(const Selection& host) {
    QStringList names;
    for (const auto& c : host.children()) names << toQString(c->name);
    return names.isEmpty() ? QStringLiteral("None chosen") : names.join(QStringLiteral(" · "));
}

// Gives no page for a selection that is not the host. The detachment page needs both the
// subfaction part opened and a child chosen; otherwise, also when no part was opened yet, the
// faction page is given.
std::optional<std::pair<QString, QVariant>> SubfactionHostTiles::referencePage(const ArmyList& list, const Selection& selection,
                                                                               const GameProfile& profile) {
    if (!appliesTo(selection, profile)) return std::nullopt;
    const QString faction = toQString(listFaction(list));
    if (openedPart().value() == SubfactionHostPart::subfaction && !selection.children().empty()) {
        // Only the first child names the page, although chosenText() shows all of them.
        QVariantMap args{{QStringLiteral("detachmentName"), toQString(selection.children().front()->name)},
                         {QStringLiteral("factionName"), faction}};
        return std::make_pair(QStringLiteral("/reference-detachment"), QVariant(args));
    }
    return std::make_pair(QStringLiteral("/reference-faction"), QVariant(QVariantMap{{QStringLiteral("factionName"), faction}}));
}

// The list and host are read here and not kept, so the tiles show the values of this moment; a
// changed choice needs new tiles.
SubfactionHostTiles::SubfactionHostTiles(const ArmyList& list, const Selection& host, const GameProfile& profile,
                                         std::function<void()> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
    setObjectName(QStringLiteral("subfactionHostTiles"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* faction = hostTile(toQString(profile.factionTerm), toQString(listFaction(list)), QStringLiteral("hostTile:faction"), this);
    auto* sub = hostTile(toQString(profile.subfactionTerm), chosenText(host), QStringLiteral("hostTile:subfaction"), this);
    connect(faction, &QPushButton::clicked, this, [this] { tap(SubfactionHostPart::faction); });
    connect(sub, &QPushButton::clicked, this, [this] { tap(SubfactionHostPart::subfaction); });
    column->addWidget(faction);
    column->addWidget(sub);
}

void SubfactionHostTiles::tap(SubfactionHostPart part) {
    // Set before the callback runs, so that whatever it opens already finds the new part through
    // partFor() or referencePage().
    openedPart().set(part);
    if (open_) open_();
}

// A given introduction loader replaces the reference lookup entirely: no list reference is opened
// then, and the loader gets just the faction name.
SubfactionHostFactionDetails::SubfactionHostFactionDetails(const ArmyList& list, const Selection& host, QWidget* parent,
                                                           IntroductionLoader introduction)
    : QWidget(parent) {
    setObjectName(QStringLiteral("subfactionHostFactionDetails"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const std::string faction = SubfactionHostTiles::listFaction(list);
    auto* heading = new QLabel(toQString(faction), this);
    heading->setObjectName(QStringLiteral("factionHeading"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 22, QFont::Bold);
    column->addWidget(heading);
    // Fetched once for the page; it takes its place under the heading when it arrives. The
    // faction is the list's catalogue, read from the one in memory rather than its file.
    if (!introduction && EditionReferenceSource::forSystemId(installedSystemKey(list)).kind() == ReferenceKind::catalogueDerived)
        openListReference(ServiceRegistry::shared().find<GameDataService>(), list);
    // The constructor does not wait for the text. Since nobody awaits the detached work,
    // showIntroduction() has to catch loading failures itself.
    showIntroduction(introduction ? introduction(faction) : referenceIntroduction(installedSystemKey(list), faction)).detach();
    // Profiles may be absent as well as empty; both leave out the block, so no card without
    // abilities appears.
    if (host.profiles && !host.profiles->empty())
        column->addWidget(abilitiesBlock(toQString(profileOf(list).factionTerm) + QStringLiteral(" Ability"), *host.profiles, true, this));
    column->addStretch(1);
}

// The strings are taken by value because a coroutine can outlive its caller's arguments, here
// including a temporary key. A provider that is not catalogue-based gives an empty text, and so
// does a failure, which is only logged.
Future<std::string> SubfactionHostFactionDetails::referenceIntroduction(std::string gameSystemId, std::string factionName) {
    std::string text;
    try {
        const auto provider = ReferenceSourceResolver::providerOf(EditionReferenceSource::forSystemId(gameSystemId));
        if (auto catalogue = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider)) {
            Future<std::string> reading = catalogue->getFactionIntroduction(factionName);
            text = co_await reading;
        }
    } catch (const std::exception& e) {
        Log::warning(std::string("Faction introduction unavailable: ") + e.what());
        text.clear();
    }
    co_return text;
}

Future<void> SubfactionHostFactionDetails::showIntroduction(Future<std::string> loading) {
    // The page can be closed while the text loads. The guarded pointer turns null then, and it
    // must be checked after the wait before any member is used.
    QPointer<SubfactionHostFactionDetails> self(this);
    std::string text;
    try {
        text = co_await loading;
    } catch (const std::exception& e) {
        Log::warning(std::string("Faction introduction unavailable: ") + e.what());
        text.clear();
    }
    // Blank text adds no widget, so a failed or missing introduction leaves no gap under the
    // heading.
    if (!self || QString::fromStdString(text).trimmed().isEmpty()) co_return;
    auto* intro = new MarkupText(toQString(text), 14, AppColors::secondaryText(), true, QString(), self);
    intro->setObjectName(QStringLiteral("factionIntroduction"));
    // The heading is at index 0, so 1 is right below it whether the text arrives before or after
    // the abilities and the stretch are added.
    if (auto* column = qobject_cast<QVBoxLayout*>(self->layout())) column->insertWidget(1, intro);
}

// Looks through the forces in order and takes the first match among their direct selections;
// nested ones are not searched. The result points into the list and must not be used after that
// selection is gone. Null means that the system has no host or the list does not contain it.
const Selection* SubfactionHostRulesSection::hostOf(const ArmyList& list) {
    const GameProfile profile = profileOf(list);
    if (profile.isWh40k() || profile.subfactionHostName.empty()) return nullptr;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (s->name == profile.subfactionHostName) return s.get();
    return nullptr;
}

// Uses the same conditions as the constructor below: true exactly when that would add at least one
// block. A change to one has to be made in the other, or an empty section could be shown.
bool SubfactionHostRulesSection::appliesTo(const ArmyList& list) {
    const Selection* host = hostOf(list);
    if (!host) return false;
    if (host->profiles && !host->profiles->empty()) return true;
    for (const auto& c : host->children())
        if (c->profiles && !c->profiles->empty()) return true;
    return false;
}

SubfactionHostRulesSection::SubfactionHostRulesSection(const ArmyList& list, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("subfactionHostRulesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const Selection* host = hostOf(list);
    // Without a host the section stays an empty widget.
    if (!host) return;
    const GameProfile profile = profileOf(list);
    if (host->profiles && !host->profiles->empty())
        column->addWidget(abilitiesBlock(toQString(profile.factionTerm) + QStringLiteral(" Ability"), *host->profiles, false, this));
    // Each direct child with profiles gets its own block, titled with the term and its name: the
    // term "Detachment" and a child "A" give "Detachment: A". The abilities start closed here,
    // unlike those on the faction page.
    for (const auto& c : host->children())
        if (c->profiles && !c->profiles->empty())
            column->addWidget(abilitiesBlock(toQString(profile.subfactionTerm) + QStringLiteral(": ") + toQString(c->name), *c->profiles, false, this));
}

}  // namespace tallyhorn
