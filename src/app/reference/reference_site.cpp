/*
 * Reads the origin from the environment on each call; an empty variable counts as unset.
 */
#include "app/reference/reference_site.h"

#include <QtCore/QByteArray>

namespace tallyhorn {

QString ReferenceSite::origin() {
    QString base = qEnvironmentVariable(environmentVariable);
    if (base.isEmpty()) base = QString::fromLatin1(defaultOrigin);
    while (base.endsWith('/')) base.chop(1);
    return base;
}

}  // namespace tallyhorn
