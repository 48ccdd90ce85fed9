#include "ui/reference/reference_screens.h"

#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/edition_reference_source.h"
#include "ui/reference/reference_faction_list_screen.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/shell/reference_panes.h"
#include "ui/shell/route_tables.h"
#include "ui/unit_editor/unit_reference_hooks.h"

#include <QtCore/QVariantMap>

namespace tallyhorn {
namespace {

QString mapText(const QVariant& args, const char* key) {
    const QVariant v = args.toMap().value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool isUnit(const QVariant& v) { return v.metaType() == QMetaType::fromType<Unit>(); }

}  // namespace

void registerReferenceScreens() {
    RouteTables::setScreen(QStringLiteral("/reference"), [](const QString&, const QVariant& args) -> QWidget* {
        return new ReferenceFactionListScreen(mapText(args, "initialQuery"), mapText(args, "priorityFaction"));
    });
    RouteTables::setScreen(QStringLiteral("/reference-unit"), [](const QString&, const QVariant& args) -> QWidget* {
        // Catalogue-derived games get their own unit page; until it exists, the placeholder.
        if (ReferenceSourceResolver::forReferenceTab().kind() == ReferenceKind::catalogueDerived) return nullptr;
        if (isUnit(args)) return new ReferenceUnitDetailScreen(args.value<Unit>());
        const QVariant unit = args.toMap().value(QStringLiteral("unit"));
        if (!isUnit(unit)) return nullptr;
        return new ReferenceUnitDetailScreen(unit.value<Unit>(), mapText(args, "initialQuery"));
    });
    ReferencePanes::setRulesWordSource([] { return toQString(ReferenceSourceResolver::forReferenceTab().terms().rules()); });
}

}  // namespace tallyhorn
