#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/theme/role_widgets.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/datasheet_sections.h"
#include "core/drumvale/profiles/dru_profile_order.h"
#include "core/reference/reference_elements.h"
#include "core/util/log.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_page_storage.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/widgets/flow_layout.h"
#include "ui/reference/keyword_chip.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/shown_scroll_area.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using datasheet::member;
using datasheet::textOf;

std::string textMember(const ReferenceJson& details, std::string_view key) {
    const ReferenceJson* v = member(&details, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

using DetailsPtr = CatalogueReferenceProvider::DetailsPtr;

Future<DetailsPtr> inJson(Future<UnitDetails> details) {
    const UnitDetails answer = co_await details;
    co_return std::make_shared<const ReferenceJson>(answer.toJson());
}

}  // namespace

QWidget* referenceUnitScreenFor(const Unit& unit, const QString& initialQuery, bool embedded, const std::string& gameSystemId) {
    const EditionReferenceSource source =
        gameSystemId.empty() ? ReferenceSourceResolver::forReferenceTab() : EditionReferenceSource::forSystemId(gameSystemId);
    if (std::dynamic_pointer_cast<CatalogueReferenceProvider>(referenceProviderOf(source))) {
        if (!gameSystemId.empty())
            return new CatalogueUnitDetailScreen(unit, CatalogueUnitDetailScreen::Source{CatalogueReferenceProvider::forSystem(gameSystemId), gameSystemId, QString()},
                                                 embedded);
        return new CatalogueUnitDetailScreen(unit, initialQuery, embedded);
    }
    return new ReferenceUnitDetailScreen(unit, initialQuery, embedded, nullptr, gameSystemId);
}

CatalogueUnitDetailScreen::CatalogueUnitDetailScreen(Unit unit, const QString& initialQuery, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(toQString(unit.name), QStringLiteral("catalogueUnitDetailScreen"), embedded, {}, 1280, initialQuery, parent),
      unit_(std::move(unit)),
      terms_{GameProfiles::wh40k10e()} {
    followRestyles();
    load();
}

CatalogueUnitDetailScreen::CatalogueUnitDetailScreen(Unit unit, Source source, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(toQString(unit.name), QStringLiteral("catalogueUnitDetailScreen"), embedded, {}, 1280, QString(), parent),
      unit_(std::move(unit)),
      terms_{GameProfiles::wh40k10e()},
      bound_(std::move(source)) {
    followRestyles();
    load();
}

void CatalogueUnitDetailScreen::followRestyles() {
    QPointer<CatalogueUnitDetailScreen> self(this);
    AppTheme::beforeRestyle(this, [self] {
        if (self) self->dropForRestyle();
    });
    // Registered after the frame's own sheet: the page is made under the new one.
    AppTheme::onRestyle(this, [self] {
        if (self) self->makeAgainAfterRestyle();
    });
}

void CatalogueUnitDetailScreen::dropForRestyle() {
    QWidget* content = searchBody()->content();
    // The companion game's look is a page of its own, small enough to restyle.
    if (!details_ || isLoading() || errorText() || buildWhenPlaced_ || !content || makeAfterRestyle_ || !madeDeferred_) return;
    const auto* columns = content->findChild<DatasheetColumns*>();
    scrolledBeforeRestyle_ = columns && columns->scrollArea() ? columns->scrollArea()->verticalScrollBar()->value() : 0;
    makeAfterRestyle_ = true;
    showContent(new QWidget);
    // Now, not later: a widget waiting to be deleted is restyled with the rest.
    delete content;
}

void CatalogueUnitDetailScreen::makeAgainAfterRestyle() {
    if (!std::exchange(makeAfterRestyle_, false) || !details_) return;
    QWidget* content = buildContent(searchBody()->contentHost());
    showContent(content);
    if (auto* columns = content->findChild<DatasheetColumns*>(); columns && scrolledBeforeRestyle_ > 0)
        columns->scrollOnceReached(scrolledBeforeRestyle_);
}

QVariant installedCataloguesUnitArgument(const Unit& unit, const std::string& systemId, const QString& note) {
    QVariantMap map;
    map.insert(QStringLiteral("unit"), QVariant::fromValue(unit));
    map.insert(QStringLiteral("installedCataloguesOf"), toQString(systemId));
    map.insert(QStringLiteral("sourceNote"), note);
    return map;
}

bool refillReferenceUnitScreen(QWidget* page, const QVariant& arguments) {
    auto* screen = qobject_cast<CatalogueUnitDetailScreen*>(page);
    if (!screen) return false;
    const auto isUnit = [](const QVariant& v) { return v.metaType() == QMetaType::fromType<Unit>(); };
    const auto text = [&arguments](const char* key) {
        const QVariant v = arguments.toMap().value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    const bool map = arguments.typeId() == QMetaType::QVariantMap;
    const QVariant unit = map ? arguments.toMap().value(QStringLiteral("unit")) : arguments;
    if (!isUnit(unit)) return false;
    // As the route makes the page: bound to one game's installed catalogues, or the Reference
    // tab's source when that is made from catalogues (and without a query to start with).
    if (const QString systemId = map ? text("installedCataloguesOf") : QString(); !systemId.isEmpty()) {
        const std::string id = systemId.toStdString();
        return screen->showUnit(unit.value<Unit>(), CatalogueUnitDetailScreen::Source{CatalogueReferenceProvider::forSystem(id), id, text("sourceNote")});
    }
    if (map && (!text("initialQuery").isEmpty() || !text("gameSystemId").isEmpty())) return false;
    if (!std::dynamic_pointer_cast<CatalogueReferenceProvider>(referenceProviderOf(ReferenceSourceResolver::forReferenceTab()))) return false;
    return screen->showUnit(unit.value<Unit>(), std::nullopt);
}

bool CatalogueUnitDetailScreen::showUnit(Unit unit, std::optional<Source> source) {
    // A page of the other constructor, or one whose own search shows hits or a typed query.
    if (source.has_value() != bound_.has_value()) return false;
    if (makeAfterRestyle_ || searchBody()->view() != ReferenceSearchableBody::View::content || !searchBody()->field()->text().isEmpty())
        return false;
    unit_ = std::move(unit);
    bound_ = std::move(source);
    details_.reset();
    terms_ = ReferenceTerms{GameProfiles::wh40k10e()};
    portraitAddress_.reset();
    decodeWidth_ = 0;
    buildWhenPlaced_ = false;
    madeDeferred_ = false;
    scrolledBeforeRestyle_ = 0;
    if (titleLabel()) titleLabel()->setText(toQString(unit_.name));
    // The old unit's faction is not this one's: a unit whose data names none searches without one,
    // as on a page made for it.
    searchBody()->clearFactionName();
    // The cards the old unit's page had open are not this one's.
    delete ReferencePageStorage::ensure(this);
    ReferencePageStorage::ensure(this);
    setProperty("paneReusable", QVariant());
    load();
    return true;
}

QString CatalogueUnitDetailScreen::factionName() const {
    if (details_)
        if (const ReferenceJson* f = member(&*details_, "factionName"); f && f->is_string()) return toQString(f->get<std::string>());
    if (unit_.data)
        if (auto f = textOf(member(unit_.data.get(), "factionName"))) return toQString(*f);
    return {};
}

void CatalogueUnitDetailScreen::load() {
    const quint64 generation = nextGeneration();
    buildWhenPlaced_ = false;
    const EditionReferenceSource source =
        bound_ ? EditionReferenceSource::forSystemId(bound_->systemId) : ReferenceSourceResolver::forReferenceTab();
    // The companion game's portrait is prepared alongside (at most 600 ms of it is waited for).
    // The decode width: the screen's width when it is laid out, at most 900, in device pixels.
    auto widthNow = [this] { return static_cast<int>(std::lround(std::min(isVisible() ? width() : 900, 900) * devicePixelRatioF())); };
    Future<std::optional<std::string>> portrait = ReferenceLook::current().prepareUnitPortrait(source.systemId, unit_.id, widthNow());
    const std::shared_ptr<ReferenceDataProvider> provider = bound_ ? bound_->provider : referenceProviderOf(source);
    // The unit's own faction first: the others are loaded only when it does not know the unit.
    const auto catalogueDerived = std::dynamic_pointer_cast<CatalogueReferenceProvider>(provider);
    const std::string ownFaction = unit_.data ? textOf(member(unit_.data.get(), "factionName")).value_or(std::string()) : std::string();
    // Those of a unit of the open list are worked out ahead and kept by the provider: they are
    // ready here, and a click reads no game data.
    Future<DetailsPtr> answer = catalogueDerived && !ownFaction.empty() ? catalogueDerived->unitDetailsJsonIn(unit_.id, ownFaction)
                                                                        : inJson(provider->getUnitDetails(unit_.id));
    // Details at hand are shown in this turn on a page already styled: a spinner made for them
    // would be replaced before any frame showed it, and its deletion drew one more frame.
    if (!(answer.isReady() && portrait.isReady() && testAttribute(Qt::WA_WState_Polished)))
        showLoading(ReferenceLook::current().spinnerColor());
    QPointer<CatalogueUnitDetailScreen> self(this);
    auto shown = [self, answer, generation, source, portrait, widthNow] {
        if (!self || !self->isCurrent(generation)) return;
        try {
            self->portraitAddress_ = portrait.result();
        } catch (const std::exception& e) {
            Log::warning(std::string("Unit portrait not prepared: ") + e.what());
            self->portraitAddress_.reset();
        }
        self->decodeWidth_ = widthNow();
        try {
            const DetailsPtr details = answer.result();
            self->terms_ = source.terms();
            if (!details || details->empty() || !details->is_object()) {
                self->details_.reset();
                self->showError(QStringLiteral("No reference found for ") + toQString(self->unit_.name) + QLatin1Char('.'), [self] {
                    if (self) self->load();
                });
                return;
            }
            self->details_ = details;
            self->searchBody()->setFactionName(self->factionName());
            self->showLoaded();
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading unit reference: ") + e.what());
            self->showError(QStringLiteral("Failed to load this unit."), [self] {
                if (self) self->load();
            });
        }
    };
    answer.onFinished([portrait, shown] { portrait.onFinished(shown); });
}

void CatalogueUnitDetailScreen::showLoaded() {
    // A page loaded before it is placed (the side pane makes it, then moves it in) is built once
    // it is about to show: each level a built page is moved down restyles every one of its
    // thousands of widgets. Until then it shows its spinner.
    buildWhenPlaced_ = !testAttribute(Qt::WA_WState_Polished);
    if (!buildWhenPlaced_) showContent(buildContent(searchBody()->contentHost()));
}

bool CatalogueUnitDetailScreen::event(QEvent* event) {
    // Polished just before it is first laid out and shown, in its place: what is built now is
    // shown with it, in the same frame.
    if (event->type() == QEvent::Polish && buildWhenPlaced_) {
        buildWhenPlaced_ = false;
        if (details_) showContent(buildContent(searchBody()->contentHost()));
    }
    return ReferenceScreenFrame::event(event);
}

QWidget* CatalogueUnitDetailScreen::buildContent(QWidget* parent) {
    const ReferenceJson& d = *details_;
    // The cards made later read the details in place: a page kept or made ahead holds no copy.
    const DetailsPtr keep = details_;
    const QString faction = factionName();
    const std::string name = textMember(d, "name");
    const ReferenceJson* profiles = member(&d, "profiles");
    // The stat line is the profile named like the unit.
    const ReferenceJson* statLine = nullptr;
    const ReferenceJson* nameValue = member(&d, "name");
    if (profiles && profiles->is_array() && nameValue && nameValue->is_string())
        for (const ReferenceJson& p : *profiles)
            if (p.is_object() && textMember(p, "name") == name) {
                statLine = &p;
                break;
            }

    // Summary: chips, tagline, stat line.
    auto* summary = new ReferenceCardFrame;
    summary->setObjectName(QStringLiteral("catalogueUnitSummary"));
    summary->setProperty("referenceCardFrame", true);
    auto* sl = new QVBoxLayout(summary);
    sl->setContentsMargins(0, 8, 0, 8);
    auto* chips = new QWidget(summary);
    chips->setObjectName(QStringLiteral("catalogueUnitChips"));
    chips->setContentsMargins(8, 0, 8, 0);
    auto* flow = new FlowLayout(chips, 6, 6);
    if (const std::string category = textMember(d, "category"); !category.empty()) flow->addWidget(new ReferenceChip(toQString(category), {}, chips));
    if (const ReferenceJson* points = member(&d, "points"); points && points->is_number_integer())
        flow->addWidget(new ReferenceChip(toQString(terms_.points(points->get<std::int64_t>())), {}, chips));
    if (const ReferenceJson* keywords = member(&d, "keywords"); keywords && keywords->is_array())
        for (const ReferenceJson& k : *keywords) {
            const QString keyword = toQString(textOf(&k).value_or(k.dump()));
            auto* chip = new ReferenceChip(keyword, {}, chips);
            QPointer<QWidget> at(chip);
            connect(chip, &QToolButton::clicked, chip, [at, keyword, faction] {
                if (at) describeOrSearch(at, keyword, faction);
            });
            chip->setCursor(Qt::PointingHandCursor);
            chip->setFocusPolicy(Qt::StrongFocus);
            flow->addWidget(chip);
        }
    sl->addWidget(chips);
    if (const std::string tagline = textMember(d, "tagline"); !tagline.empty()) sl->addWidget(referenceProse(toQString(tagline), true, QMargins(8, 8, 8, 0)));
    if (statLine) {
        ReferenceJson one = ReferenceJson::array();
        one.push_back(*statLine);
        sl->addWidget(referenceProfiles(one, toQString(name), faction));
    }

    // The companion game's look: its picture header first, unit, weapon and wargear profiles on
    // the left, abilities (by their earliest timing) on the right.
    const ReferenceLook& look = ReferenceLook::current();
    QWidget* hero = look.unitHeader({unit_, &d, faction, terms_, portraitAddress_, decodeWidth_});
    std::vector<QWidget*> left{hero ? hero : summary};
    madeDeferred_ = !hero;
    // Below the summary a page holds hundreds of option tiles: each card is made once the view
    // comes near it (the companion game's look makes its own page, all at once).
    // Each card is made under the block it replaces, so it is styled once where it is shown.
    auto deferred = [](std::function<QWidget*(QWidget*)> make, int estimate) -> QWidget* { return new DeferredCard(std::move(make), estimate); };
    if (hero) delete summary;
    std::vector<QWidget*> right;
    std::vector<QWidget*> abilities;
    struct Ranked {
        int rank;
        QWidget* card;
    };
    std::vector<Ranked> ranked;
    int cardIndex = 0;
    for (const auto& group : referenceelements::profileGroups(profiles, statLine)) {
        const QString cardKey = QStringLiteral("profiles:%1").arg(cardIndex++);
        const auto listOf = [](const std::vector<const ReferenceJson*>& profiles) {
            ReferenceJson list = ReferenceJson::array();
            for (const ReferenceJson* p : profiles) list.push_back(*p);
            return list;
        };
        const QString title = group.typeName.empty() ? QStringLiteral("Profiles") : toQString(group.typeName);
        if (!hero) {
            const int estimate = 56 + 64 * static_cast<int>(group.profiles.size());
            ranked.push_back({0, deferred([keep, profiles = group.profiles, listOf, title, faction, cardKey](QWidget* into) -> QWidget* {
                                  const ReferenceJson list = listOf(profiles);
                                  return new ReferenceSectionCard(
                                      into, title, [&](QWidget* body) { return std::vector<QWidget*>{referenceProfiles(list, {}, faction, body)}; },
                                      true, cardKey);
                              }, estimate)});
            continue;
        }
        const ReferenceJson list = listOf(group.profiles);
        auto* card = new ReferenceSectionCard(title, {referenceProfiles(list, {}, faction)}, true);
        int rank = std::numeric_limits<int>::max();
        for (const Profile& p : catalogueProfilesFrom(list)) rank = std::min(rank, druProfileRank(p));
        ranked.push_back({rank, card});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    for (const Ranked& r : ranked) (hero && r.rank >= 10 ? abilities : left).push_back(r.card);
    const std::string upgradeTerm(terms_.profile.upgradeTerm);
    if (const ReferenceJson* groups = member(&d, "optionGroups"); groups && groups->is_array())
        for (const ReferenceJson& group : *groups) {
            if (!group.is_object()) continue;
            const std::string groupName = textOf(member(&group, "name")).value_or(std::string());
            if (!upgradeTerm.empty() && groupName == upgradeTerm) continue;
            const ReferenceJson* minV = member(&group, "min");
            const ReferenceJson* maxV = member(&group, "max");
            const std::int64_t min = minV && minV->is_number_integer() ? minV->get<std::int64_t>() : 0;
            const std::optional<std::int64_t> max =
                maxV && maxV->is_number_integer() ? std::optional<std::int64_t>(maxV->get<std::int64_t>()) : std::nullopt;
            const std::string choice = referenceelements::howManyText(min, max);
            QString title = groupName.empty() ? QStringLiteral("Options") : toQString(groupName);
            if (!choice.empty()) title += QStringLiteral(" (") + toQString(choice) + QLatin1Char(')');
            const QString groupKey = QStringLiteral("options:%1").arg(cardIndex++);
            auto card = [keep, at = &group, title, terms = terms_, groupKey](QWidget* into) -> QWidget* {
                const ReferenceJson& group = *at;
                const auto tiles = [&](QWidget* body) {
                    std::vector<QWidget*> out;
                    int index = 0;
                    if (const ReferenceJson* options = member(&group, "options"); options && options->is_array())
                        for (const ReferenceJson& option : *options) {
                            if (!option.is_object()) continue;
                            const QString optionKey = groupKey + QLatin1Char('/') + QString::number(index++);
                            const auto tag = referenceelements::optionTag(option, group, terms);
                            const ReferenceJson* optionProfiles = member(&option, "profiles");
                            out.push_back(new CatalogueOptionTile(toQString(textOf(member(&option, "name")).value_or(std::string())),
                                                                  tag ? std::optional<QString>(toQString(*tag)) : std::nullopt,
                                                                  toQString(textOf(member(&option, "restriction")).value_or(std::string())),
                                                                  optionProfiles ? *optionProfiles : ReferenceJson(), true, std::nullopt,
                                                                  body, optionKey));
                        }
                    return out;
                };
                return new ReferenceSectionCard(into, title, tiles, true, groupKey);
            };
            if (hero) {
                right.push_back(card(nullptr));
                continue;
            }
            int estimate = 56;
            if (const ReferenceJson* options = member(&group, "options"); options && options->is_array())
                for (const ReferenceJson& option : *options) {
                    const ReferenceJson* optionProfiles = option.is_object() ? member(&option, "profiles") : nullptr;
                    estimate += optionProfiles && optionProfiles->is_array() && !optionProfiles->empty() ? 140 : 52;
                }
            right.push_back(deferred(std::move(card), estimate));
        }
    if (hero) {
        // Options under the profiles on the left; the right holds the abilities.
        left.insert(left.end(), right.begin(), right.end());
        right = abilities;
    }
    if (const std::string lore = textMember(d, "lore"); !lore.empty())
        right.push_back(hero ? new ReferenceSectionCard(QStringLiteral("Lore"), {referenceProse(toQString(lore), true)}, true)
                             : deferred([text = toQString(lore)](QWidget* into) -> QWidget* {
                                   return new ReferenceSectionCard(
                                       into, QStringLiteral("Lore"),
                                       [&](QWidget* body) { return std::vector<QWidget*>{referenceProse(text, true, QMargins(8, 8, 8, 8), body)}; },
                                       true, QStringLiteral("lore"));
                               }, 56 + 24 * static_cast<int>(lore.size() / 80 + 1)));

    if (bound_ && !bound_->note.isEmpty()) {
        auto* note = referenceProse(bound_->note, true);
        note->setObjectName(QStringLiteral("referenceSourceNote"));
        left.insert(left.begin(), note);
    }
    // Made in place, top down: each widget moved under a styled parent restyles all below it.
    auto* scroll = new ShownScrollArea(hero ? nullptr : parent);
    scroll->setObjectName(QStringLiteral("catalogueUnitScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* columns = new DatasheetColumns(left, right, 0, 0, scroll->viewport());
    columns->setObjectName(QStringLiteral("catalogueUnitColumns"));
    scroll->setWidget(columns);
    if (hero) {
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        return look.page(scroll);
    }
    return scroll;
}

}  // namespace tallyhorn
