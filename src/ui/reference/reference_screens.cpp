/*
 * Connects the reference routes to their screens. Each entry is a factory that gets the route's
 * untyped arguments, checks or parses them and returns a new screen, or null when the arguments
 * lack something the page can't do without. Screens with optional arguments fall back to empty
 * values instead. The last step hands the side pane a callback for the word it uses for the rules.
 */
#include "ui/reference/reference_screens.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/edition_reference_source.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/reference/reference_faction_detail_screen.h"
#include "ui/reference/reference_faction_list_screen.h"
#include "ui/reference/reference_primary_missions_screen.h"
#include "ui/reference/reference_rule_book_screens.h"
#include "ui/reference/reference_secondary_missions_screen.h"
#include "ui/reference/reference_panes.h"
#include "ui/base/route_tables.h"
#include "ui/reference/reference_unit_argument.h"

#include <QtCore/QVariantMap>

namespace tallyhorn {
namespace {

// Arguments that can't be read as a map act like an empty map, so a wrong argument, a missing key
// and a value that isn't a string all come out as an empty string.
QString mapText(const QVariant& args, const char* key) {
    const QVariant v = args.toMap().value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Compares the exact meta type, so a value that could merely be converted to a Unit doesn't pass.
bool isUnit(const QVariant& v) { return v.metaType() == QMetaType::fromType<Unit>(); }

}  // namespace

void registerReferenceScreens() {
    RouteTables::setScreen(QStringLiteral("/reference"), [](const QString&, const QVariant& args) -> QWidget* {
        return new ReferenceFactionListScreen(mapText(args, "initialQuery"), mapText(args, "priorityFaction"));
    });
    RouteTables::setScreen(QStringLiteral("/reference-unit"), [](const QString&, const QVariant& args) -> QWidget* {
        // Two forms are accepted: a bare Unit, or a map with the unit under "unit" and options
        // beside it. The bare form is tested first, since it has no map to look into.
        if (isUnit(args)) return referenceUnitScreenFor(args.value<Unit>());
        const QVariant unit = args.toMap().value(QStringLiteral("unit"));
        if (!isUnit(unit)) return nullptr;
        // A page of the reference made from one game's installed catalogues (see
        // installedCataloguesUnitArgument), whatever the Reference tab shows.
        if (const QString systemId = mapText(args, "installedCataloguesOf"); !systemId.isEmpty()) {
            // The id is used twice, to pick the provider and as the source's own system id, so the
            // page and its data refer to the same game.
            const std::string id = systemId.toStdString();
            return new CatalogueUnitDetailScreen(unit.value<Unit>(),
                                                 CatalogueUnitDetailScreen::Source{CatalogueReferenceProvider::forSystem(id), id,
                                                                                   mapText(args, "sourceNote")});
        }
        // The ordinary case of the map form: a missing "gameSystemId" arrives here as an empty
        // string, and a missing query as an empty query.
        return referenceUnitScreenFor(unit.value<Unit>(), mapText(args, "initialQuery"), false, mapText(args, "gameSystemId").toStdString());
    });
    RouteTables::setScreen(QStringLiteral("/reference-faction"), [](const QString&, const QVariant& args) -> QWidget* {
        return ReferenceFactionDetailScreen::fromArguments(args);
    });
    RouteTables::setScreen(QStringLiteral("/reference-detachment"), [](const QString&, const QVariant& args) -> QWidget* {
        // The parser returns an empty optional for arguments it can't use, and then no page is
        // made.
        auto parsed = ReferenceDetachmentDetailScreen::argumentsOf(args);
        if (!parsed) return nullptr;
        return new ReferenceDetachmentDetailScreen(std::move(*parsed));
    });
    RouteTables::setScreen(QStringLiteral("/reference-core-rules"), [](const QString&, const QVariant& args) -> QWidget* {
        using Book = ReferenceRuleBookScreen::Book;
        // The book passed to the parser has to match the screen's class, because it decides
        // whether "highlightStratagemName" is read. The embedded flag keeps its default of false,
        // so the page shows its header.
        return new ReferenceCoreRulesScreen(ReferenceRuleBookScreen::argumentsOf(args, Book::coreRules));
    });
    RouteTables::setScreen(QStringLiteral("/reference-chapter-approved"), [](const QString&, const QVariant& args) -> QWidget* {
        using Book = ReferenceRuleBookScreen::Book;
        return new ReferenceChapterApprovedScreen(ReferenceRuleBookScreen::argumentsOf(args, Book::chapterApproved));
    });
    RouteTables::setScreen(QStringLiteral("/reference-missions"), [](const QString&, const QVariant& args) -> QWidget* {
        return ReferencePrimaryMissionsScreen::fromArguments(args, false);
    });
    RouteTables::setScreen(QStringLiteral("/reference-secondary-missions"), [](const QString&, const QVariant& args) -> QWidget* {
        return ReferenceSecondaryMissionsScreen::fromArguments(args, false);
    });
    // The callback resolves the source each time it is called, so the word follows a change of the
    // Reference tab's source without a new registration.
    ReferencePanes::setRulesWordSource([] { return toQString(ReferenceSourceResolver::forReferenceTab().terms().rules()); });
}

}  // namespace tallyhorn
