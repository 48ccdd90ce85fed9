/*
 * Shows a modal dialog with a busy bar, whose title and text follow the state of the first sync.
 * The static open() builds it, registers it with the app root when there is one, and shows it;
 * follow() sets both texts. It runs once during construction, again when the registration signal
 * fires, and again when the syncing flag of the service it found changes. Once a service is there
 * and idle, follow() queues the closing of the open dialogs.
 */
#include "ui/settings/first_sync_dialog.h"

#include "app/sync/list_sync_service.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

FirstSyncDialog::FirstSyncDialog(SettingsSyncAccess sync, QWidget* parent) : QDialog(parent), sync_(std::move(sync)) {
    setObjectName(QStringLiteral("firstSyncDialog"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#firstSyncDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    layout->addWidget(spinner);
    layout->addSpacing(16);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("firstSyncTitle"));
    TextStyle::apply(title_, 18, QFont::Bold);
    AppTheme::styleWith(title_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("firstSyncText"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(text_, 14);
    AppTheme::styleWith(text_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))); });
    layout->addWidget(text_);
    setMinimumWidth(360);
    // The syncing flag belongs to a service, so it cannot tell that a service has appeared or been
    // replaced; this signal does.
    if (sync_.registrationChanged) {
        if (RxValueCellBase* cell = sync_.registrationChanged())
            connect(cell, &RxValueCellBase::changed, this, [this] { follow(); });
    }
    follow();
}

FirstSyncDialog* FirstSyncDialog::open(const SettingsSyncAccess& sync, QWidget* over) {
    AppRoot* root = AppRoot::current();
    QWidget* parent = over ? over->window() : (root ? root->window() : nullptr);
    auto* dialog = new FirstSyncDialog(sync, parent);
    // The dialog deletes itself when closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (root) root->addModal(dialog, false);
    // Qualified, because this class's static open() hides the one of QDialog.
    dialog->QDialog::open();
    return dialog;
}

QString FirstSyncDialog::title() const { return title_->text(); }
QString FirstSyncDialog::text() const { return text_->text(); }

void FirstSyncDialog::keyPressEvent(QKeyEvent* event) {
    // Not left by Escape (the back action); the flow closes it.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void FirstSyncDialog::follow() {
    ListSyncService* sync = sync_.current ? sync_.current() : nullptr;
    RxValueCellBase* cell = sync ? &sync->isSyncingRx() : nullptr;
    // Reconnects only when the cell is a different one; otherwise each run would add another
    // connection. followedSyncing_ turns null when its cell is destroyed, so a new cell at the
    // same address still counts as different.
    if (cell != followedSyncing_.data()) {
        disconnect(syncingConnection_);
        followedSyncing_ = cell;
        if (cell) syncingConnection_ = connect(cell, &RxValueCellBase::changed, this, [this] { follow(); });
    }
    if (!sync) {
        title_->setText(QStringLiteral("Preparing Sync"));
        text_->setText(QStringLiteral("Please wait while we prepare your account for syncing."));
        return;
    }
    title_->setText(QStringLiteral("Syncing Lists & Folders"));
    text_->setText(QStringLiteral("Please wait while your lists and folders are being synchronized."));
    // follow() also runs in the constructor, before the dialog is shown. The zero timer puts the
    // closing off until the event loop runs, and is dropped if the dialog is destroyed first.
    if (!sync->isSyncing()) {
        // Nothing to wait for: the open dialogs close right after this is drawn.
        QTimer::singleShot(0, this, [] { NavigationService::closeDialog(); });
    }
}

}  // namespace tallyhorn
