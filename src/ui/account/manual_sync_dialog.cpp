/*
 * Runs a list sync the user asked for behind a modal progress dialog. syncListsWithFeedback builds
 * the dialog, fills in dependencies the caller left empty, points the UI hooks at the dialog and
 * the snackbars, then starts a ManualSync and returns its future. The hooks hold guarded pointers,
 * so the flow may outlast the dialog, for example when the parent widget is destroyed first.
 */
#include "ui/account/manual_sync_dialog.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/base/service_registry.h"
#include "app/sync/manual_sync.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

ManualSyncDialog::ManualSyncDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("manualSyncDialog");
    setModal(true);
    // With reject() empty, a close button could not dismiss the dialog, so its window hint is
    // taken away.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    AppTheme::styleWith(this, [] {
        return QString("QDialog{background:%1;border:1px solid %2;border-radius:12px;}")
            .arg(AppColors::cardBackground().name(QColor::HexArgb), AppColors::cardBorder().name(QColor::HexArgb));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* spinner = new QProgressBar(this);
    // A range of 0 to 0 puts the bar in Qt's busy mode, which shows activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    layout->addWidget(spinner);
    layout->addSpacing(20);
    auto* title = new QLabel("Sync in Progress", this);
    title->setObjectName("manualSyncTitle");
    AppTheme::styleWith(title, [] { return QString("font-size:18px;font-weight:bold;color:%1;").arg(AppColors::primaryText().name()); });
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    status_ = new QLabel(this);
    status_->setObjectName("manualSyncStatus");
    status_->setAlignment(Qt::AlignCenter);
    AppTheme::styleWith(status_, [] { return QString("font-size:14px;color:%1;").arg(AppColors::secondaryText().name()); });
    layout->addWidget(status_);
}

void ManualSyncDialog::setStatus(const QString& text) { status_->setText(text); }
QString ManualSyncDialog::status() const { return status_->text(); }

void ManualSyncDialog::keyPressEvent(QKeyEvent* event) {
    // Escape stops here, before QDialog would turn it into reject(); other keys keep their usual
    // handling.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

Future<bool> syncListsWithFeedback(QWidget* parent, ListSyncService& sync) {
    ManualSync::Dependencies deps;
    deps.sync = &sync;
    return syncListsWithFeedback(parent, std::move(deps));
}

Future<bool> syncListsWithFeedback(QWidget* parent, ManualSync::Dependencies deps) {
    QPointer<ManualSyncDialog> dialog = new ManualSyncDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Connectivity and token hooks set by the caller are kept, unlike the ui hooks below, which
    // are overwritten whatever was passed.
    if (!deps.isOnline) deps.isOnline = [] { return ConnectivityUtils::isOnline(); };
    if (!deps.refreshToken) {
        deps.refreshToken = [](bool force) -> Future<std::optional<std::string>> {
            // Without a registered identity service the flow gets a finished future holding no
            // token, not a failed one.
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->refreshIdToken(force);
            return Future<std::optional<std::string>>::ready(std::nullopt);
        };
    }
    deps.ui.openDialog = [dialog] {
        if (dialog) dialog->open();
    };
    deps.ui.closeDialog = [dialog] {
        // done() closes the dialog although reject() does nothing, and WA_DeleteOnClose then frees
        // it; later hook calls find the guarded pointer null and do nothing.
        if (dialog && dialog->isVisible()) dialog->done(QDialog::Accepted);
    };
    deps.ui.setStatus = [dialog](const QString& text) {
        if (dialog) dialog->setStatus(text);
    };
    deps.ui.notify = [](const QString& kind, const QString& title, const QString& message, std::chrono::milliseconds duration) {
        // An error notice drops the duration given here and takes the default of
        // AppSnackbar::error.
        if (kind == "error") AppSnackbar::error(title, message);
        else AppSnackbar::show(title, message, duration);
    };
    auto flow = std::make_shared<ManualSync>(std::move(deps));
    Future<bool> result = flow->run();
    // The flow lives until its run has ended.
    result.onFinished([flow] {});
    return result;
}

}  // namespace tallyhorn
