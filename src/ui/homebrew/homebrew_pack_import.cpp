/*
 * Takes a homebrew pack file from disk to an installed pack, and words the questions asked on the
 * way. The import first learns which game systems are installed, since the store reads the
 * candidate against that list, and then asks up to two questions: whether to import at all, and
 * how to deal with an installed pack of the same id. The wording functions only build strings from
 * the packs given to them and decide nothing themselves. A cancelled import gives null without a
 * message, while an exception gives null after an error snackbar.
 */
#include "ui/homebrew/homebrew_pack_import.h"

#include "app/util/qt_text.h"
#include "ui/widgets/count_text.h"

#include "app/gamedata/game_system_service.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/base/app_snackbar.h"
#include "ui/widgets/message_dialog.h"

namespace tallyhorn {
namespace {

QString inQuotes(const std::string& text) { return QLatin1Char('"') + toQString(text) + QLatin1Char('"'); }

}  // namespace

// The first matching branch wins, and the ones that warn of lost work come before the plain
// revision comparison. An imported pack at revision 3 with local edits, met by a file at revision
// 5, therefore gets the text about discarded edits and not the one about a newer revision,
// although its button still reads "Update".
HbImportDecision hbImportDecision(const HomebrewPack& installed, const HomebrewPack& file) {
    const QString name = inQuotes(installed.name);
    const QString have = QStringLiteral("You already have this pack");
    const QString mine = QString::number(installed.revision);
    const QString theirs = QString::number(file.revision);
    const bool newer = installed.revision < file.revision;
    HbImportDecision d;
    // The label depends on the revisions alone, whichever text is chosen below. The import
    // compares the user's answer with it, so it must differ from "Cancel" and "Import as copy".
    d.replaceLabel = newer ? QStringLiteral("Update") : QStringLiteral("Replace");
    if (installed.origin != "imported") {
        d.title = have;
        d.text = name + QStringLiteral(" was authored on this device. Replacing it discards that work; import as a copy to keep both.");
    } else if (installed.localEdits) {
        d.title = have;
        d.text = QStringLiteral("You edited ") + name + QStringLiteral(" after importing it (now revision ") + mine +
                 QStringLiteral("). The file is revision ") + theirs +
                 QStringLiteral(". Replace discards your edits and keeps your lists working; import as a copy keeps your "
                                "edited version and adds the new file as a separate pack.");
    } else if (newer) {
        d.title = QStringLiteral("Update this pack?");
        d.text = name + QStringLiteral(" revision ") + mine + QStringLiteral(" is installed; the file is the newer revision ") +
                 theirs + QStringLiteral(". Replace updates it in place and your lists keep working.");
    } else if (installed.revision == file.revision) {
        d.title = have;
        d.text = name + QStringLiteral(" revision ") + mine +
                 QStringLiteral(" is already installed. Replace reinstalls it from the file and your lists keep working. Do "
                                "this if the pack was first imported with an older version of the app and its rules or "
                                "stratagems are not showing.");
    } else {
        // Only a file with a lower revision gets here, such as revision 2 against an installed 4.
        d.title = have;
        d.text = name + QStringLiteral(" revision ") + mine + QStringLiteral(" is installed; the file is revision ") + theirs +
                 QStringLiteral(", which is not newer. Replace only if you want to roll back.");
    }
    return d;
}

QString hbImportQuestion(const HomebrewPack& candidate) {
    QString text = inQuotes(candidate.name) + QStringLiteral(" (revision ") + QString::number(candidate.revision);
    // The bracket opened above is closed after this optional part, so a pack without an author
    // reads "(revision 2)" and one with an author "(revision 2, by ...)".
    if (!candidate.author.empty()) text += QStringLiteral(", by ") + toQString(candidate.author);
    text += QStringLiteral(") for ") + toQString(candidate.baseCatalogueName) + QStringLiteral(": ") +
            countOf(static_cast<long long>(candidate.units.size()), QStringLiteral("unit"), QStringLiteral("units")) + QStringLiteral(", ") +
            countOf(static_cast<long long>(candidate.detachments.size()), QStringLiteral("detachment"), QStringLiteral("detachments")) +
            QStringLiteral(", ") + countOf(static_cast<long long>(candidate.armyRules.size()), QStringLiteral("army rule"), QStringLiteral("army rules")) +
            QLatin1Char('.');
    text += QStringLiteral("\n\nHomebrew content is marked \"[Homebrew]\" wherever it appears.");
    return text;
}

Future<QStringList> hbInstalledGameSystemKeys() {
    // When this service is registered its answer is final, even if the list is empty; the service
    // below is not asked as well.
    if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>()) co_return gameData->installedSystemNames();
    if (GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>()) {
        Future<std::shared_ptr<const QStringList>> listing = systems->getDownloadedGameSystems();
        const std::shared_ptr<const QStringList> names = co_await listing;
        // A null listing counts as no installed systems.
        co_return names ? *names : QStringList();
    }
    co_return QStringList();
}

Future<std::shared_ptr<HomebrewPack>> runHomebrewPackImport(QString path, bool confirm) {
    // The whole flow sits in one try block, so a throw from any step, questions included, ends in
    // a snackbar and a null result.
    try {
        Future<QStringList> listing = hbInstalledGameSystemKeys();
        const QStringList installed = co_await listing;
        Future<HomebrewPackStore::PackPtr> reading = HomebrewPackStore::readImportCandidate(path, installed);
        const HomebrewPackStore::PackPtr candidate = co_await reading;
        if (confirm) {
            Future<QString> asking = MessageDialog::ask(QStringLiteral("Import homebrew pack?"), hbImportQuestion(*candidate),
                                                        {QStringLiteral("Cancel"), QStringLiteral("Import")}, false);
            const QString answer = co_await asking;
            // Any answer but "Import" stops here, before the store is asked about installed packs.
            if (answer != QStringLiteral("Import")) co_return nullptr;
        }
        Future<HomebrewPackStore::PackPtr> finding = HomebrewPackStore::existingWithSameId(candidate);
        const HomebrewPackStore::PackPtr existing = co_await finding;
        // Stays false when no pack of the same id is installed, so a first import goes in under
        // the plain install path.
        bool asCopy = false;
        if (existing) {
            const HbImportDecision decision = hbImportDecision(*existing, *candidate);
            const QString copy = QStringLiteral("Import as copy");
            Future<QString> asking =
                MessageDialog::ask(decision.title, decision.text, {QStringLiteral("Cancel"), copy, decision.replaceLabel}, false);
            const QString answer = co_await asking;
            // Only the two install answers install; anything else leaves the installed pack alone.
            if (answer == copy) asCopy = true;
            else if (answer != decision.replaceLabel) co_return nullptr;
        }
        Future<HomebrewPackStore::PackPtr> installing = HomebrewPackStore::install(candidate, asCopy);
        const HomebrewPackStore::PackPtr pack = co_await installing;
        AppSnackbar::show(QStringLiteral("Pack imported"), inQuotes(pack->name) + QStringLiteral(" is ready to use with ") +
                                                                toQString(pack->baseCatalogueName) + QLatin1Char('.'));
        co_return pack;
    } catch (const FormatError& e) {
        // The file's own fault: its message says what is wrong, nothing for the log.
        AppSnackbar::error(QStringLiteral("Import failed"), QString::fromStdString(e.what()));
    } catch (...) {
        const std::string text = describeCurrentError();
        // Unlike a FormatError, whose message is meant for the user alone, other errors are also
        // written to the log.
        Log::error("Homebrew pack import failed: " + text);
        AppSnackbar::error(QStringLiteral("Import failed"), QString::fromStdString(text));
    }
    // Reached only from the two handlers, as each path through the try block that does not throw
    // returns by itself.
    co_return nullptr;
}

}  // namespace tallyhorn
