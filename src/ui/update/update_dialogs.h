#pragma once

#include "app/update/update_service.h"
#include "app/util/future.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

class QUrl;
class QWidget;

namespace tallyhorn {

class InstallFolderBlockedException;
class LinkOpener;

// The dialogs of the release check and the self-updater: the offer of a new release, the
// progress of an update, its failure, the offer to move a blocked installation and the notice
// after a move. Static operations; each dialog opens over the window of the view it is given
// and lives as long as it is open.
class UpdateDialogs {
public:
    // An update step run under the progress dialog; it reports through the callback.
    using UpdateAction = std::function<Future<void>(UpdateProgress onProgress)>;
    using BlockedHandler = std::function<void(const InstallFolderBlockedException&)>;

    // Checks for a release and, when one is newer and `context` is still shown, offers it.
    static Future<void> showUpdateDialog(QWidget* context);
    // After a move: tells once where the program now lives.
    static Future<void> showMovedNoticeIfNeeded(QWidget* context);
    // The home screen's start check: two seconds after the call, while `isOnline` says so, the
    // release check with the offer, and the moved notice.
    static void scheduleStartCheck(QWidget* home, std::function<bool()> isOnline);

    // Runs `action` under a progress dialog that cannot be dismissed; a failure closes it and
    // ends in the error dialog, or in `onInstallBlocked` for a refused write when it is given.
    static Future<void> runWithProgress(QWidget* context, UpdateAction action, BlockedHandler onInstallBlocked = {});
    static void showErrorDialog(QWidget* context, const QString& message);
    // The offer to install the version in a folder of the user's own.
    static void offerMove(QWidget* context, const QString& folder, const QString& version);

    // The progress line: the status, and the whole percent when a fraction is known.
    static QString progressText(const QString& status, std::optional<double> fraction);
    static QString installBlockedMessage(const QString& folder);
    static QString moveOfferMessage(const QString& folder, const QString& target);
    static QString movedNoticeMessage(const QString& newFolder, const QString& oldFolder);
    static QString failureMessage(const QString& errorText);

    // Where links open (the desktop's browser when null; tests record them).
    static void setLinkOpener(LinkOpener* opener);
    static void launchPatchNotes();
};

}  // namespace tallyhorn
