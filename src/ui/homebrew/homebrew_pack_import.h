#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

#include "app/util/future.h"
#include "core/homebrew/homebrew_pack.h"

namespace tallyhorn {

// What the question shown when a pack file meets an installed pack of the same id says, and the
// label of its replacing button ("Update" for a newer file, else "Replace").
struct HbImportDecision {
    QString title;
    QString text;
    QString replaceLabel;
};
HbImportDecision hbImportDecision(const HomebrewPack& installed, const HomebrewPack& file);

// The text of the "Import homebrew pack?" question for a candidate.
QString hbImportQuestion(const HomebrewPack& candidate);

// The installed game-system keys: the application controller's, else the game-system service's
// listing, else none.
Future<QStringList> hbInstalledGameSystemKeys();

// Imports the pack file at `path`: reads and checks it, asks first when `confirm` is on, asks how
// to install it when a pack of the same id is installed, installs it and says so. Gives the
// installed pack, or null when the user cancelled or the import failed; failures are shown to
// the user here.
Future<std::shared_ptr<HomebrewPack>> runHomebrewPackImport(QString path, bool confirm = true);

}  // namespace tallyhorn
