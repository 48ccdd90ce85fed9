/*
 * Packs a shared list into a QVariant and takes it out again, sharing ownership rather than
 * copying the list.
 */
#include "ui/base/route_arguments.h"

#include "core/roster/army_list.h"

#include <QtCore/QVariantMap>

namespace tallyhorn {

QVariant armyListArgument(std::shared_ptr<ArmyList> list) { return QVariant::fromValue(std::move(list)); }

std::shared_ptr<ArmyList> armyListFromArguments(const QVariant& arguments) {
    // The stored type must match exactly, so a value that is merely convertible is not taken for a
    // list.
    if (arguments.canConvert<std::shared_ptr<ArmyList>>() && arguments.metaType() == QMetaType::fromType<std::shared_ptr<ArmyList>>())
        return arguments.value<std::shared_ptr<ArmyList>>();
    if (arguments.typeId() == QMetaType::QVariantMap) {
        // A missing key gives an invalid variant, which fails the type check and falls through to
        // null.
        const QVariant inner = arguments.toMap().value(QStringLiteral("armyList"));
        if (inner.metaType() == QMetaType::fromType<std::shared_ptr<ArmyList>>()) return inner.value<std::shared_ptr<ArmyList>>();
    }
    return nullptr;
}

}  // namespace tallyhorn
