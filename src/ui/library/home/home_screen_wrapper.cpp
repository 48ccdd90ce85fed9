/*
 * Shows a loading page in a stacked layout and swaps in the home screen once the status cell
 * isDataReady turns true, which happens at most once per wrapper. Separately it runs release
 * checks as coroutines, one from a timer after construction and later ones from resume signals.
 * Both go through checkForUpdates, which stamps lastUpdateCheck_ once the computer proves to be
 * online; handleResumed reads that stamp to space out its repeats. The wrapper can be destroyed
 * while a check is suspended, so the check reaches members through a guarded pointer after each
 * wait.
 */
#include "ui/library/home/home_screen_wrapper.h"
#include "ui/theme/app_theme.h"

#include "app/account/connectivity_utils.h"
#include "app/shell/app_status.h"
#include "app/base/service_registry.h"
#include "app/update/update_platform.h"
#include "app/update/update_service.h"
#include "core/util/log.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/base/lifecycle_observer.h"
#include "ui/update/update_dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

namespace tallyhorn {
HomeScreenWrapper::HomeScreenWrapper(QWidget* parent) : HomeScreenWrapper(HomeScreen::Services::registered(), parent) {}

HomeScreenWrapper::HomeScreenWrapper(HomeScreen::Services services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("homeScreenWrapper"));
    stack_ = new QStackedLayout(this);
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("homeLoadingPage"));
    loading_->setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(loading_, [] { return QStringLiteral("QWidget#homeLoadingPage { background: %1; }")
                                .arg(AppColors::primaryBackground().name(QColor::HexArgb)); });
    auto* column = new QVBoxLayout(loading_);
    column->addStretch(1);
    auto* logo = new QLabel(QStringLiteral("TALLYHORN"), loading_);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedHeight(120);
    TextStyle::apply(logo, 28, QFont::Bold);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto* progress = new QProgressBar(loading_);
    // Equal limits of 0 put the bar in Qt's busy state: it moves without showing a share done.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Loading Tallyhorn..."), loading_);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(loading_);
    connect(&services_.status->isDataReady, &RxValueCellBase::changed, this, &HomeScreenWrapper::refresh);
    // Connected first, then called once by hand: data that was ready before the wrapper existed
    // signals no change, and the loading page would stay.
    refresh();
    connect(LifecycleObserver::states(), &LifecycleObserver::stateReported, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed) handleResumed();
    });
    // The moved notice does not wait for the release check (nor for the computer to be online).
    QTimer::singleShot(2000, this, [this] {
        checkForUpdates().detach();
        UpdateDialogs::showMovedNoticeIfNeeded(this).detach();
    });
}

bool HomeScreenWrapper::handleResumed() {
    // Without a stamp, that is until a check has found the computer online, a resume starts
    // nothing. The limit is 86,400,000 ms, and a gap of exactly that much already starts a check.
    if (!lastUpdateCheck_ || lastUpdateCheck_->msecsTo(QDateTime::currentDateTime()) < 24LL * 60 * 60 * 1000) return false;
    checkForUpdates().detach();
    return true;
}

Future<void> HomeScreenWrapper::checkForUpdates() {
    // Turns null when the widget is destroyed, which can happen during either co_await below.
    QPointer<HomeScreenWrapper> self(this);
    // Any failure of the check is dropped: the home screen shows and says nothing about it.
    try {
        const auto& hook = HomeHooks::shared().isOnline;
        // A hook that is set answers at once; its answer is wrapped in a ready future so that both
        // sources are awaited alike.
        Future<bool> asking = hook ? Future<bool>::ready(hook()) : ConnectivityUtils::isOnline();
        const bool online = co_await asking;
        if (!self || !online) co_return;
        // Stamped before the version test and the request: a check that is then skipped or fails
        // still counts, and resumes wait a full day after it.
        self->lastUpdateCheck_ = QDateTime::currentDateTime();
        // A build that states no version (a development or test build) has nothing to compare.
        if (UpdatePlatform::shared().applicationVersion().trimmed().isEmpty()) {
            Log::debug("Release check skipped: this build states no version");
            co_return;
        }
        Future<UpdateCheckResult> checking = UpdateService::checkForUpdates();
        const UpdateCheckResult result = co_await checking;
        if (self && result.updateAvailable) UpdateDialogs::showUpdateDialog(self).detach();
    } catch (...) {
    }
}

void HomeScreenWrapper::refresh() {
    // Readiness may be signalled again later; the test of home_ keeps the first screen and its
    // state, and the loading page does not come back.
    if (!services_.status->isDataReady.value() || home_) return;
    home_ = new HomeScreen(services_, this);
    home_->installEventFilter(this);
    stack_->addWidget(home_);
    stack_->setCurrentWidget(home_);
}

bool HomeScreenWrapper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == home_ && event->type() == QEvent::Paint) {
        // Taken off at the first paint, so the line below is logged once. The paint event itself
        // is passed on.
        home_->removeEventFilter(this);
        // Now, not after the queued work: the frame is on the screen once this paint is done.
        Log::info("Home screen drawn");
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallyhorn
