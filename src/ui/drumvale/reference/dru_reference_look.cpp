/*
 * Turns the data of the Reference tab into Drumvale widgets: the builders check or convert their
 * input and hand it to widget classes that do the drawing. A null result means there is no widget
 * for that input. The two prepare methods return futures that a caller can wait on before it
 * builds a page, so that the art index or the portrait address is known in the first frame.
 * installDruReferenceLook registers one shared instance together with the check that tells whether
 * the styled look applies.
 */
#include "ui/drumvale/reference/dru_reference_look.h"
#include <QtWidgets/QApplication>

#include "app/drumvale/art/dru_art_service.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/reference/catalogue_reference.h"
#include "core/reference/datasheet_sections.h"
#include "core/util/log.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_ref_profiles.h"
#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/drumvale/reference/dru_reference_pages.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/catalogue_reference_widgets.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {

QColor DruReferenceLook::pageColor() const { return QColor::fromRgba(DruPalette::ground); }
QColor DruReferenceLook::spinnerColor() const { return QColor::fromRgba(DruPalette::iconCyan); }
QColor DruReferenceLook::hitIconColor() const { return QColor::fromRgba(DruPalette::iconCyan); }
QColor DruReferenceLook::emptyTextColor() const { return QColor::fromRgba(DruPalette::mutedInk); }
QColor DruReferenceLook::clearColor() const { return QColor::fromRgba(DruPalette::mutedInk); }

void DruReferenceLook::styleSearchField(QLineEdit* field, QWidget* bar) const { companionSearchField(field, bar); }

Future<void> DruReferenceLook::prepareFactionList(const std::string& systemId) const {
    // The cards show their accents in the first frame when the index is there before them.
    DruArtService* art = DruArtService::registered();
    if (!art || !druStyled(systemId)) return Future<void>::ready();
    Promise<void> done;
    auto load = art->forSystem(systemId);
    // The callback does not read the load's result, so the promise is finished without telling
    // success from failure and the list can be built either way.
    load.onFinished([done]() mutable { done.setValue(); });
    return done.future();
}

QWidget* DruReferenceLook::factionList(const std::vector<std::string>& factions, bool coreRules, const QString& rulesTitle,
                                       OpenRoute open) const {
    // No factions gives no list even when coreRules is set, so the rules row does not stand alone.
    if (factions.empty()) return nullptr;
    return new DruFactionList(factions, coreRules, rulesTitle, std::move(open));
}

namespace {

QWidget* inset(QWidget* child, QMargins margins) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->addWidget(child);
    return box;
}


}  // namespace

QWidget* DruReferenceLook::sectionCard(const QString& title, const std::vector<QWidget*>& children, bool openAtStart,
                                       const std::optional<QString>& emptyText) const {
    DruSection::Options o;
    o.initiallyOpen = openAtStart;
    o.emptyText = emptyText;
    return new DruSection(title, children, o);
}

QWidget* DruReferenceLook::optionTile(const QString& name, const std::optional<QString>& tag, const QString& restriction,
                                      const ReferenceJson& profiles, bool openAtStart, const std::optional<std::string>& entryId) const {
    // The braces fill DruOptionTile::Input in the order of its fields, which is not the order of
    // the parameters: tag lands in pointsText. A field moved or added there has to be followed
    // here.
    return new DruOptionTile({name, catalogueProfilesFrom(profiles), tag, restriction, entryId, openAtStart});
}

QWidget* DruReferenceLook::profiles(const ReferenceJson& profiles, const QString& knownName, const QString& factionName) const {
    std::vector<Profile> parsed = catalogueProfilesFrom(profiles);
    if (parsed.empty()) return nullptr;  // the own element's empty box
    auto* block = new DruRefProfiles(std::move(parsed), factionName.isEmpty() ? std::nullopt : std::optional<QString>(factionName),
                                     knownName.isEmpty() ? std::nullopt : std::optional<QString>(knownName), std::nullopt, false);
    return inset(block, QMargins(12, 12, 12, 12));
}

QWidget* DruReferenceLook::prose(const QString& text, bool italic) const { return inset(new DruProse(text, italic), QMargins(12, 12, 12, 12)); }

QWidget* DruReferenceLook::unitsByType(const std::vector<std::string>& typeNames, const std::vector<Unit>& units,
                                       const ReferenceTerms& terms, const std::optional<std::string>& systemId) const {
    if (!systemId || !druStyled(*systemId)) return nullptr;
    return druUnitsByType(typeNames, units, terms, systemId);
}

QWidget* DruReferenceLook::factionPage(FactionPage page) const {
    if (!page.systemId || !druStyled(*page.systemId)) return nullptr;
    // The portraits of the faction's units are fetched ahead of their pages.
    if (DruArtService* art = DruArtService::registered())
        if (const auto index = art->peek(*page.systemId)) {
            // Only an index that is already loaded is used, and the fetch is detached, so the page
            // does not wait for pictures. The units are read here because page is moved from
            // below.
            std::vector<std::optional<std::string>> portraits;
            for (const Unit& unit : page.units) portraits.push_back(index->portraitByEntryId(unit.id, true));
            art->warm(std::move(portraits)).detach();
        }
    return new DruFactionPage(std::move(page));
}

QWidget* DruReferenceLook::subfactionPage(SubfactionPage page) const {
    return new DruSubfactionPage(std::move(page));
}

QWidget* DruReferenceLook::rulesBody(const std::optional<std::string>& systemId, const std::optional<std::string>& sectionId,
                                     const std::vector<RuleSection>& sections, const std::vector<RuleContainer>& containers,
                                     const std::optional<QString>& highlightedTitle, std::function<void(const RuleSection&)> openSection) const {
    if (!systemId || GameProfiles::forSystemId(*systemId).id != "drumvale") return nullptr;
    auto* body = new DruRulesBody(sectionId, sections, containers, highlightedTitle, true, std::move(openSection));
    return druReferencePage(body, QMargins());
}

// Reads the datasheet JSON field by field and skips what is absent or of another type, so a sparse
// record still gives a header. The chips keep a fixed order: category, points, then keywords.
QWidget* DruReferenceLook::unitHeader(const UnitHeader& header) const {
    const ReferenceJson* d = header.details;
    if (!d) return nullptr;
    const std::string name = datasheet::textOf(datasheet::member(d, "name")).value_or(header.unit.name);
    const auto system = druReferenceSystem();
    const QColor ink = QColor::fromRgba(DruPalette::ink);
    std::vector<QWidget*> chips;
    if (const auto category = datasheet::textOf(datasheet::member(d, "category")); category && !category->empty())
        chips.push_back(new DruChip(toQString(*category), ink, {}, std::nullopt, system));
    if (const ReferenceJson* points = datasheet::member(d, "points"); points && points->is_number_integer())
        chips.push_back(new DruChip(toQString(header.terms.points(points->get<std::int64_t>())), ink, {}, std::nullopt, system));
    if (const ReferenceJson* keywords = datasheet::member(d, "keywords"); keywords && keywords->is_array())
        for (const ReferenceJson& k : *keywords) {
            const QString keyword = toQString(datasheet::textOf(&k).value_or(k.dump()));
            // The tap handler needs the chip, which does not exist until its constructor returns.
            // The shared QPointer is filled right after that and turns null when the chip is
            // destroyed, which the handler checks.
            auto holder = std::make_shared<QPointer<QWidget>>();
            auto* chip = new DruChip(keyword, ink, [holder, keyword, faction = header.faction] {
                if (*holder) describeOrSearch(*holder, keyword, faction);
            }, keyword, system);
            *holder = chip;
            chip->setObjectName(QStringLiteral("druKeywordChip"));
            chips.push_back(chip);
        }
    // The stat line is the first profile that bears the unit's own name. A datasheet "Pike Guard"
    // with the profiles "Long Pike" and "Pike Guard" takes the second. If the details have no name
    // member, none is taken, even when a profile matches header.unit.name.
    std::optional<Profile> statLine;
    if (const ReferenceJson* profiles = datasheet::member(d, "profiles"); profiles && profiles->is_array())
        for (const ReferenceJson& p : *profiles)
            if (p.is_object() && datasheet::textOf(datasheet::member(&p, "name")) == std::optional<std::string>(name) &&
                datasheet::member(d, "name")) {
                // The match is wrapped in an array of one because the parser is given a list. The
                // search ends here even when the parse yields nothing.
                ReferenceJson one = ReferenceJson::array();
                one.push_back(p);
                const auto parsed = catalogueProfilesFrom(one);
                if (!parsed.empty()) statLine = parsed.front();
                break;
            }
    return new DruUnitHero({header.unit.id, toQString(name), header.faction, chips,
                            toQString(datasheet::textOf(datasheet::member(d, "tagline")).value_or(std::string())), statLine, header.portraitAddress,
                            header.decodeWidth, 200});
}

// Answers after index and picture are done or after 600 ms, whichever comes first. With the index
// at 200 ms and the picture at 900 ms, the timer answers at 600 ms with the address; with the
// index at 700 ms, it answers nullopt.
Future<std::optional<std::string>> DruReferenceLook::prepareUnitPortrait(const std::optional<std::string>& systemId,
                                                                         const std::string& entryId, int decodeWidth) const {
    Q_UNUSED(decodeWidth);  // the header decodes the local file at its own width
    DruArtService* art = DruArtService::registered();
    if (!art || !systemId || GameProfiles::forSystemId(*systemId).id != "drumvale")
        return Future<std::optional<std::string>>::ready(std::nullopt);
    // The address counts once found; the picture only speeds the first frame. After 600 ms the
    // page shows with what is known by then.
    struct Step {
        Promise<std::optional<std::string>> done;
        std::optional<std::string> address;
    };
    // The timer and both callbacks share one Step, which keeps the promise alive until the last of
    // them has run. The timer is not cancelled when the art is quicker, so Promise has to accept a
    // second setValue.
    auto step = std::make_shared<Step>();
    QTimer::singleShot(600, qApp, [step] { step->done.setValue(step->address); });
    auto index = art->forSystem(systemId);
    index.onFinished([step, index, entryId] {
        DruArtService* service = DruArtService::registered();
        DruArtService::IndexPtr loaded;
        // A failed load makes result() throw; it is logged and then treated like an index that has
        // no portrait for this unit.
        try {
            loaded = index.result();
        } catch (const std::exception& e) {
            Log::warning(std::string("[DruArt] no art index for a unit page: ") + e.what());
        }
        // Stored before the picture is requested, so that the timer can hand out the address while
        // the picture is still on its way.
        step->address = loaded ? loaded->portraitByEntryId(entryId, true) : std::nullopt;
        if (!step->address || !service) return step->done.setValue(step->address);
        auto file = service->image(*step->address);
        file.onFinished([step, file] {
            try {
                file.result();
            } catch (const std::exception& e) {
                Log::warning(std::string("[DruArt] unit portrait not fetched: ") + e.what());
            }
            step->done.setValue(step->address);
        });
    });
    return step->done.future();
}

QWidget* DruReferenceLook::page(QWidget* content) const { return new DruGamePage(content); }

void installDruReferenceLook() {
    // The hook asks druReferenceStyled on each call, so the look follows the game shown then and
    // not the one at installation.
    ReferenceLook::setStyledHook([] { return druReferenceStyled(); });
    ReferenceLook::installCompanionLook(std::make_shared<DruReferenceLook>());
}

}  // namespace tallyhorn
