/*
 * Takes the user through a self-update: UpdateService is asked for a newer release, a modal dialog
 * offers it, the update runs beneath a locked progress dialog, and a failure ends in an error
 * dialog or an offer to move the installation. A refused folder write leads from runWithProgress
 * to offerMove, which calls runWithProgress again without a handler, so a second refusal ends in
 * the error dialog instead of another offer. The dialogs are heap objects that delete themselves
 * on closing, so code that resumes after a wait holds its view or dialog in a QPointer and tests
 * it first.
 */
#include "ui/update/update_dialogs.h"

#include "core/util/log.h"
#include "app/update/desktop_self_updater.h"
#include "app/update/update_platform.h"
#include "app/util/error_text.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "app/update/install_place.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace tallyhorn {
namespace {

// Hands out a reference to the static pointer, so that setLinkOpener can assign through it. Null,
// the starting value, selects the desktop opener.
LinkOpener*& configuredOpener() {
    static LinkOpener* opener = nullptr;
    return opener;
}

// The slot is read at each call, so a changed opener takes effect with the next link. The override
// is borrowed, not owned, and has to live as long as it is set.
LinkOpener& links() {
    static DesktopLinkOpener desktop;
    LinkOpener* opener = configuredOpener();
    return opener ? *opener : desktop;
}

// Opens a page in the browser; a failure is logged with `warning` and shows nothing.
void openPage(const QUrl& url, const char* warning) {
    // A plain false from the opener is turned into an exception, so that a refusal and a thrown
    // error end in the same log line and neither reaches the click handler.
    try {
        if (!links().openExternal(url)) throw std::runtime_error("the browser did not open " + url.toString().toStdString());
    } catch (...) {
        Log::warning(std::string(warning) + describeCurrentError());
    }
}

// The QPointer turns null when the widget is destroyed, and isVisible() is false when the widget
// or a parent is hidden. Both cases count as the user having left the view.
bool isShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

// One dialog of this family: a title (with an optional icon), a body and a row of actions.
// Locked dialogs ignore Escape and the window's close button until the program closes them.
class UpdateDialog : public QDialog {
public:
    // Without a context the dialog hangs on the current AppRoot. The name is both the object name
    // and the selector of the style sheet, so it must be usable after a "#". WA_DeleteOnClose
    // makes the dialog own itself: callers create it with new and do not delete it, and a pointer
    // kept past its closing has to be a QPointer.
    UpdateDialog(QWidget* context, const QString& name, const QString& title, bool dismissible)
        : QDialog(context ? context->window() : AppRoot::current()), dismissible_(dismissible) {
        setObjectName(name);
        setWindowTitle(title);
        setModal(true);
        setAttribute(Qt::WA_DeleteOnClose);
        setMinimumWidth(380);
        setMaximumWidth(620);
        AppTheme::styleWith(this, [name] {
            return QStringLiteral("QDialog#%1 { background: %2; } QDialog#%1 QLabel { color: %3; }")
                .arg(name, AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
        });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(12);
        titleRow_ = new QHBoxLayout();
        titleRow_->setSpacing(8);
        auto* heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("updateDialogTitle"));
        TextStyle::apply(heading, 18, QFont::DemiBold);
        // The progress dialog passes an empty title, and its heading is hidden instead of taking
        // up a blank line.
        heading->setVisible(!title.isEmpty());
        titleRow_->addWidget(heading, 1);
        layout->addLayout(titleRow_);
        body_ = new QVBoxLayout();
        body_->setSpacing(0);
        layout->addLayout(body_, 1);
        actions_ = new QHBoxLayout();
        actions_->setSpacing(8);
        actions_->addStretch(1);
        layout->addLayout(actions_);
    }

    void setTitleIcon(const QString& icon) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("updateDialogIcon"));
        mark->setPixmap(AppIcons::pixmap(icon, AppColors::accentColor(), 24, devicePixelRatioF()));
        // Index 0 puts the icon before the heading, which keeps the stretch of the row.
        titleRow_->insertWidget(0, mark);
    }

    QVBoxLayout* body() const { return body_; }

    // A line of the body.
    QLabel* addLine(const QString& text, int weight = QFont::Normal, bool italic = false) {
        auto* line = new QLabel(text, this);
        // Plain text keeps versions and paths literal, even if they hold characters that would
        // read as markup.
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        QFont font = TextStyle::font(TextStyle::baseSize, weight);
        font.setItalic(italic);
        line->setFont(font);
        body_->addWidget(line);
        return line;
    }
    void addGap(int height) { body_->addSpacing(height); }

    // Selectable text in a scrolling area.
    QLabel* addScrollingText(const QString& text) {
        auto* area = new QScrollArea(this);
        area->setObjectName(QStringLiteral("updateDialogScroll"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; } "
                                           "QScrollArea > QWidget > QWidget { background: transparent; }"));
        // Created without a parent because setWidget() below hands the label to the scroll area,
        // which then owns it.
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("updateDialogText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(TextStyle::font(TextStyle::baseSize));
        label->setContentsMargins(0, 0, 12, 0);  // clear of the scroll bar
        area->setWidget(label);
        // Wide enough for the folder names, and tall enough that most messages need no scrolling.
        setMinimumWidth(560);
        // The 48 are the dialog's left and right margins of 24 each, which leaves 496 pixels to
        // wrap the text in. A text 300 high at that width gives the area a minimum of 312; one 500
        // high would give 512 and is held at 460, and the rest scrolls.
        const int textWidth = 560 - 48 - 16;
        area->setMinimumHeight(std::min(460, label->heightForWidth(textWidth) + 12));
        body_->addWidget(area);
        return label;
    }

    // Buttons appear from left to right in the order they are added. A press runs the callback and
    // nothing else, so an action that should close the dialog has to call finish() itself. The
    // object name is built from the label, so a new wording also changes the name the button is
    // found by.
    QPushButton* addAction(const QString& text, bool filled, std::function<void()> pressed, const QString& icon = {}) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("updateButton:") + text);
        button->setFlat(!filled);
        // Push buttons in a QDialog are auto-default unless told otherwise. Switching it off for
        // the flat ones keeps Enter from choosing a secondary answer.
        button->setAutoDefault(filled);
        if (!icon.isEmpty()) {
            button->setIcon(AppIcons::icon(icon, AppTheme::accentTextOn(AppColors::modalBackground())));
            button->setIconSize(QSize(16, 16));
        }
        connect(button, &QPushButton::clicked, this, std::move(pressed));
        // Room for the label inside the style's padding and focus ring.
        button->ensurePolished();
        // Polishing comes first because the size hint depends on the style sheet's font and
        // padding. A hint of 90 gives a minimum width of 106.
        button->setMinimumWidth(button->sizeHint().width() + 16);
        // With several filled buttons the last one added would take the focus, so a dialog should
        // have one at most.
        if (filled) primary_ = button;
        actions_->addWidget(button);
        return button;
    }

    // Closes the dialog whether or not the user may.
    void finish() {
        // Must be set before done(): closing can pass through closeEvent() and reject(), and on a
        // locked dialog both hold the window open until this flag is true.
        finishing_ = true;
        done(QDialog::Accepted);
    }

    // Returns at once, as QDialog::open() does not block; the answer arrives through the button
    // callbacks. The focus is set after opening because showing a dialog picks a first focus
    // widget of its own. The progress dialog has no buttons and so leaves the focus alone.
    void openOver() {
        if (AppRoot* root = AppRoot::current()) root->addModal(this, false);
        QDialog::open();
        // The offered answer has the focus, not the first link in the text.
        if (primary_) primary_->setFocus();
    }

protected:
    // QDialog sends Escape and the window's close button here. For a locked dialog the call does
    // nothing, which leaves finish() as the way out.
    void reject() override {
        if (dismissible_ || finishing_) QDialog::reject();
    }
    // The key is accepted and not merely skipped, so that it does not travel on to a parent widget
    // and act there.
    void keyPressEvent(QKeyEvent* event) override {
        if (!dismissible_ && event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Ignoring the event keeps the window open, and with it the dialog object, which
    // WA_DeleteOnClose would otherwise delete.
    void closeEvent(QCloseEvent* event) override {
        if (!dismissible_ && !finishing_) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }

private:
    bool dismissible_;
    bool finishing_ = false;
    QHBoxLayout* titleRow_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
    QPushButton* primary_ = nullptr;
};

// The bar and the line of the progress dialog, redrawn with each report.
class ProgressView {
public:
    // Both widgets are children of the dialog and die with it, while this object may live longer
    // in a progress callback. Whoever calls set() must therefore check first that the dialog still
    // exists. The bar starts out indeterminate.
    explicit ProgressView(UpdateDialog* dialog) {
        bar_ = new QProgressBar(dialog);
        bar_->setObjectName(QStringLiteral("updateProgressBar"));
        bar_->setTextVisible(false);
        bar_->setMinimumWidth(320);
        text_ = new QLabel(dialog);
        text_->setObjectName(QStringLiteral("updateProgressText"));
        text_->setAlignment(Qt::AlignCenter);
        dialog->body()->addWidget(bar_);
        dialog->body()->addSpacing(16);
        dialog->body()->addWidget(text_);
        set(QStringLiteral("Downloading update..."), std::nullopt);
    }
    void set(const QString& status, std::optional<double> fraction) {
        if (fraction) {
            // The range is set with each report because an earlier one may have left it
            // indeterminate. A thousand steps move the bar in tenths of a percent: 0.4567 becomes
            // 457, and a value above 1 stops at 1000.
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
        } else {
            bar_->setRange(0, 0);  // indeterminate
        }
        text_->setText(UpdateDialogs::progressText(status, fraction));
    }

private:
    QProgressBar* bar_;
    QLabel* text_;
};

QString executableName() { return QFileInfo(UpdatePlatform::shared().executablePath()).fileName(); }

}  // namespace

// ---- Texts -------------------------------------------------------------------------------------

QString UpdateDialogs::progressText(const QString& status, std::optional<double> fraction) {
    // Rounds to the nearest whole percent: 0.456 gives "Downloading update... 46%" for that
    // status. Without a fraction the status stands alone, matching the indeterminate bar.
    if (!fraction) return status;
    return status + QStringLiteral(" ") + QString::number(std::lround(*fraction * 100)) + QStringLiteral("%");
}

QString UpdateDialogs::installBlockedMessage(const QString& folder) {
    // Shown when a write was refused and there is no move to offer: either no handler was given or
    // no target folder was found. The line breaks and the ">" signs rely on the plain text format
    // of addScrollingText. The executable's name is read from the running program, so it matches
    // the entry the user has to pick in Windows Security.
    return QStringLiteral("Windows did not let Tallyhorn write to its own folder:\n") + folder +
           QStringLiteral("\n\nThis usually means Ransomware protection (Controlled folder access) is on and Tallyhorn is in a "
                          "protected folder such as Documents or Desktop, or that the folder needs administrator rights, such as "
                          "Program Files.\n\nTo fix it, do one of these and then update again:\n\u2022 Move the Tallyhorn folder "
                          "somewhere else, for example C:\\Tallyhorn. Your lists and settings are stored separately and are not "
                          "affected.\n\u2022 Or allow ") +
           executableName() +
           QStringLiteral(" in Windows Security > Virus & threat protection > Ransomware protection > Allow an app through "
                          "Controlled folder access.\n\nYou can also download the update from the download page. Your current "
                          "version has not been changed.");
}

QString UpdateDialogs::moveOfferMessage(const QString& folder, const QString& target) {
    // The blocked folder comes first and the proposed one second. Both are plain strings, so
    // swapped arguments would compile and tell the user the reverse.
    return QStringLiteral("Windows does not let Tallyhorn change its own folder:\n") + folder +
           QStringLiteral("\n\nThis usually means Ransomware protection (Controlled folder access) is on and Tallyhorn is in a "
                          "protected folder such as Documents, or that the folder needs administrator rights, such as Program "
                          "Files.\n\nTallyhorn can install this update in a folder Windows lets it keep up to date:\n") +
           target +
           QStringLiteral("\n\nYour lists and settings are stored separately and stay as they are. Shortcuts to the old copy keep "
                          "working and open the new one, and the Start menu gets a Tallyhorn entry.");
}

QString UpdateDialogs::movedNoticeMessage(const QString& newFolder, const QString& oldFolder) {
    // Here the new folder comes first, unlike in moveOfferMessage, where the present one leads.
    return QStringLiteral("Tallyhorn now lives in:\n") + newFolder +
           QStringLiteral("\n\nIt updates itself there from now on. Your lists and settings came along unchanged.\n\nThe old copy "
                          "is still in:\n") +
           oldFolder +
           QStringLiteral("\n\nShortcuts to it keep working and open this one. You can also start Tallyhorn from the Start menu. "
                          "Once you no longer need the old shortcuts, you can delete the old folder in File Explorer.");
}

QString UpdateDialogs::failureMessage(const QString& errorText) {
    // The text for failures other than a refused folder write. It tells the user that the current
    // version is unchanged, so it suits only errors raised before anything is replaced.
    return QStringLiteral("The update could not be installed: ") + errorText +
           QStringLiteral("\n\nYour current version has not been changed. Please try again, or download the update manually from "
                          "the download page.");
}

// Passing null goes back to the desktop opener.
void UpdateDialogs::setLinkOpener(LinkOpener* opener) { configuredOpener() = opener; }

void UpdateDialogs::launchPatchNotes() { openPage(UpdateService::patchNotesUrl(), "Could not open patch notes URL: "); }

// ---- Dialogs -----------------------------------------------------------------------------------

Future<void> UpdateDialogs::showUpdateDialog(QWidget* context) {
    // The view may be destroyed while the check is awaited, so the raw pointer is not used after
    // the co_await. An error of the check is not caught here and goes to the caller through the
    // returned future.
    QPointer<QWidget> view(context);
    Future<UpdateCheckResult> checking = UpdateService::checkForUpdates();
    const UpdateCheckResult result = co_await checking;
    if (!result.updateAvailable || !isShown(view)) co_return;

    // Locked, so that the offer goes away through "Later" and not through a stray Escape.
    auto* dialog = new UpdateDialog(view, QStringLiteral("updateAvailableDialog"), QStringLiteral("Update Available"), false);
    dialog->setTitleIcon(QStringLiteral("update"));
    dialog->addLine(QStringLiteral("A new version of Tallyhorn is available!"));
    dialog->addGap(16);
    dialog->addLine(QStringLiteral("Current version: ") + result.currentVersion)->setObjectName(QStringLiteral("updateCurrentVersion"));
    dialog->addLine(QStringLiteral("Latest version: ") + result.latestVersion)->setObjectName(QStringLiteral("updateLatestVersion"));
    dialog->addGap(8);
    auto* link = new QPushButton(QStringLiteral("Check out what's new"), dialog);
    link->setObjectName(QStringLiteral("updatePatchNotesLink"));
    link->setFlat(true);
    // Keeps Enter for the filled action, as addAction does for flat buttons; this one is created
    // by hand and needs the setting itself.
    link->setAutoDefault(false);
    link->setIcon(AppIcons::icon(QStringLiteral("open-in-new"), AppTheme::accentTextOn(AppColors::modalBackground())));
    link->setIconSize(QSize(16, 16));
    link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(link, &QPushButton::clicked, dialog, [] { launchPatchNotes(); });
    dialog->body()->addWidget(link, 0, Qt::AlignLeft);
    dialog->addGap(16);
#ifndef Q_OS_WIN
    // On Linux the program may run from a folder it must not replace: say which, plainly.
    const InstallPlace place = InstallPlace::of(UpdatePlatform::shared().executablePath());
    // Added before the test below, so the user reads the explanation whether or not the folder can
    // be replaced.
    QLabel* where = dialog->addLine(place.explanation());
    where->setObjectName(QStringLiteral("updateInstallPlace"));
    where->setWordWrap(true);
    dialog->addGap(8);
    if (!place.replaceable()) {
        // A folder that must not be replaced gets no "Update Now". Opening the download page
        // leaves the dialog up, and "Later" closes it.
        dialog->addAction(QStringLiteral("Later"), false, [dialog] { dialog->finish(); });
        dialog->addAction(QStringLiteral("Open download page"), true,
                          [] { openPage(UpdateService::releasesPageUrl(), "Could not open releases page: "); }, QStringLiteral("open-in-new"));
        dialog->openOver();
        co_return;
    }
#endif
    dialog->addLine(QStringLiteral("The application will:"), QFont::Bold);
    dialog->addLine(QStringLiteral("1. Download the update"));
    dialog->addLine(QStringLiteral("2. Install it"));
    dialog->addLine(QStringLiteral("3. Restart automatically when ready"));
    dialog->addGap(8);
    dialog->addLine(QStringLiteral("Note: Your data and settings will be preserved."), QFont::Normal, true);
    dialog->addAction(QStringLiteral("Later"), false, [dialog] { dialog->finish(); });
    // A copy for the callbacks, which run after this coroutine has ended and its result is gone.
    const QString version = result.latestVersion;
    dialog->addAction(QStringLiteral("Update Now"), true, [dialog, version] {
        // The offer stays open beneath the progress, so that a failure can be retried from it.
        UpdateAction action = [version](UpdateProgress onProgress) { return UpdateService::startWindowsUpdate(version, onProgress); };
        QPointer<UpdateDialog> offer(dialog);
        BlockedHandler blocked = [offer, version](const InstallFolderBlockedException& e) {
            if (offer) offerMove(offer, e.installDir, version);
        };
        // The offer serves as the context, so the progress opens over it and an error is shown
        // only while the offer is still visible. Nobody waits for the future, hence detach().
        runWithProgress(dialog, std::move(action), std::move(blocked)).detach();
    });
    dialog->openOver();
}

Future<void> UpdateDialogs::runWithProgress(QWidget* context, UpdateAction action, BlockedHandler onInstallBlocked) {
    // The action and the handler are taken by value, so they live in the coroutine's frame for as
    // long as it is suspended. The context is a bare pointer and gets a QPointer for the same
    // time.
    QPointer<QWidget> view(context);
    auto* dialog = new UpdateDialog(context, QStringLiteral("updateProgressDialog"), QString(), false);
    // Shared because the callback below holds it too, and the action may keep a copy of that
    // callback beyond this function.
    auto progress = std::make_shared<ProgressView>(dialog);
    QPointer<UpdateDialog> shown(dialog);
    // A report that arrives after the dialog has gone is dropped here, before it could touch the
    // deleted bar and label.
    UpdateProgress onProgress = [shown, progress](const QString& text, std::optional<double> fraction) {
        if (shown) progress->set(text, fraction);
    };
    dialog->openOver();

    std::exception_ptr failure;
    // The call itself stands inside the try as well, so an action that throws before it returns a
    // future is handled like one that fails later.
    try {
        Future<void> running = action(onProgress);
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // On success the process is ending.
    if (!failure) co_return;
    // The progress cannot be dismissed by the user, so it is closed even when nobody looks.
    if (shown) shown->finish();
    // The failure is dropped silently when the view is gone or hidden, since there is nothing left
    // to open a dialog over.
    if (!isShown(view)) co_return;

    std::optional<QString> blockedFolder;
    std::unique_ptr<InstallFolderBlockedException> blocked;
    // Rethrowing is how the type behind an exception_ptr is found out. The blocked case is copied,
    // as the caught reference ends with its handler; other types leave the pointer null and get
    // the general message.
    try {
        std::rethrow_exception(failure);
    } catch (const InstallFolderBlockedException& e) {
        blocked = std::make_unique<InstallFolderBlockedException>(e);
    } catch (...) {
    }
    // With a handler the refusal is its business alone, and no error dialog appears on top of what
    // it shows.
    if (blocked && onInstallBlocked) {
        onInstallBlocked(*blocked);
        co_return;
    }
    showErrorDialog(view, blocked ? installBlockedMessage(blocked->installDir)
                                  : failureMessage(QString::fromStdString(describeError(failure))));
}

void UpdateDialogs::showErrorDialog(QWidget* context, const QString& message) {
    // Dismissible, since nothing is running any more: Escape, the close button and "OK" all end
    // it, while the download page opens with the dialog left in place.
    auto* dialog = new UpdateDialog(context, QStringLiteral("updateErrorDialog"), QStringLiteral("Update Error"), true);
    dialog->addScrollingText(message);
    dialog->addAction(QStringLiteral("Open download page"), false,
                      [] { openPage(UpdateService::releasesPageUrl(), "Could not open releases page: "); },
                      QStringLiteral("open-in-new"));
    dialog->addAction(QStringLiteral("OK"), true, [dialog] { dialog->finish(); });
    dialog->openOver();
}

void UpdateDialogs::offerMove(QWidget* context, const QString& folder, const QString& version) {
    // The target is asked for before anything is shown. Without one there is nowhere to move to,
    // and the user gets the advice for a blocked folder instead.
    const std::optional<QString> target = UpdateService::windowsRelocationTarget();
    if (!target) {
        showErrorDialog(context, installBlockedMessage(folder));
        return;
    }
    QPointer<QWidget> view(context);
    auto* dialog = new UpdateDialog(context, QStringLiteral("updateMoveDialog"), QStringLiteral("Move Tallyhorn to update it"), true);
    dialog->addScrollingText(moveOfferMessage(folder, *target));
    dialog->addAction(QStringLiteral("Cancel"), false, [dialog] { dialog->finish(); });
    dialog->addAction(QStringLiteral("Download manually"), false,
                      [] { openPage(UpdateService::releasesPageUrl(), "Could not open releases page: "); });
    dialog->addAction(QStringLiteral("Move and update"), true, [dialog, view, version] {
        // This dialog closes before the progress opens, so the progress runs over the original
        // view and not over a window about to be deleted. Deletion on close is deferred to the
        // event loop, which keeps the captured view and version usable for the rest of the
        // handler.
        dialog->finish();
        if (!view) return;
        // No handler for a refusal: a refused target ends in the error dialog naming it.
        UpdateAction action = [version](UpdateProgress onProgress) {
            return UpdateService::startRelocatedWindowsUpdate(version, onProgress);
        };
        runWithProgress(view, std::move(action)).detach();
    });
    dialog->openOver();
}

Future<void> UpdateDialogs::showMovedNoticeIfNeeded(QWidget* context) {
    QPointer<QWidget> view(context);
    Future<std::optional<QString>> taking = UpdateService::takeWindowsMovedFrom();
    const std::optional<QString> oldFolder = co_await taking;
    // An empty value means that no move has to be reported, which is the ordinary case.
    if (!oldFolder || !isShown(view)) co_return;
    // absolutePath() drops the file name: for C:/Tools/app.exe it gives C:/Tools.
    const QString here = QFileInfo(UpdatePlatform::shared().executablePath()).absolutePath();
    auto* dialog = new UpdateDialog(view, QStringLiteral("updateMovedDialog"), QStringLiteral("Tallyhorn has moved"), true);
    dialog->addScrollingText(movedNoticeMessage(here, *oldFolder));
    dialog->addAction(QStringLiteral("OK"), true, [dialog] { dialog->finish(); });
    dialog->openOver();
}

void UpdateDialogs::scheduleStartCheck(QWidget* home, std::function<bool()> isOnline) {
    QPointer<QWidget> view(home);
    // The home widget is the timer's context, so its destruction within the two seconds cancels
    // the check.
    QTimer::singleShot(2000, home, [view, isOnline = std::move(isOnline)] {
        // The connection is asked about when the timer fires, not when it is set. An empty
        // function counts as being online.
        if (!view || (isOnline && !isOnline())) return;
        // A build that states no version (a development or test build) has nothing to compare.
        if (UpdatePlatform::shared().applicationVersion().trimmed().isEmpty()) {
            Log::debug("Release check skipped: this build states no version");
            return;
        }
        Future<UpdateCheckResult> checking = UpdateService::checkForUpdates();
        // Runs alongside the check and does not depend on its outcome, so the notice appears even
        // when there is no newer release or the check fails.
        showMovedNoticeIfNeeded(view).detach();
        // The callback keeps its own copy of the future, because the local one ends with the
        // timer's handler.
        checking.onFinished([view, checking] {
            // The error is tested first, as a failed check has no result to read. It stays silent
            // because the user did not ask for this check.
            if (checking.hasError() || !checking.result().updateAvailable || !isShown(view)) return;
            // The dialog checks once more before it opens.
            showUpdateDialog(view).detach();
        });
    });
}

}  // namespace tallyhorn
