/*
 * Builds the About page and carries out what its buttons ask for. The constructor puts one
 * scrolled column of sections into the page body and then starts the version lookup, which fills a
 * label that the column holds. Links go through a replaceable opener, while the version lookup,
 * the update check and the log actions are coroutines that await through lifetime_ and deal with
 * their own failures, since their callers detach the Futures. AboutHooks::shared() is the state
 * they have in common: what is set there replaces the default link opener, version source and file
 * sharing, and supplies the update check and its dialog.
 */
#include "ui/about/about_screen.h"

#include "app/export/link_opener.h"
#include "app/gamedata/game_data_endpoints.h"
#include "app/logs/log_export_service.h"
#include "app/base/logging_service.h"
#include "app/base/service_registry.h"
#include "app/update/update_service.h"
#include "app/util/error_text.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/feedback/feedback_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/platform_service.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/base/snackbar_queue.h"

#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

namespace tallyhorn {
namespace {

constexpr int kReadableWidth = 760;
constexpr int kWideButtonWidth = 400;
// This QColor constructor ignores the top byte, so the colour is opaque red 88, green 101, blue
// 242. It does not depend on the theme, which is why its button takes a plain style sheet instead
// of going through AppTheme::styleWith.
const QColor kCommunityColour(0xFF5865F2);

// An unset variable and one holding only spaces both give the fallback, which is read as Latin-1.
// Trailing slashes are cut from whichever value was chosen, so " host/path// " becomes
// "host/path".
QString fromEnvironment(const char* variable, const char* fallback) {
    QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty()) value = QString::fromLatin1(fallback);
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

// The hook is looked up on every call, so an opener set later takes effect at the next click. It
// is used by reference and stays owned by whoever set it. The desktop opener is built on the first
// call that finds no hook and is then kept.
LinkOpener& links() {
    if (LinkOpener* set = AboutHooks::shared().links) return *set;
    static DesktopLinkOpener desktop;
    return desktop;
}

// A message at the bottom of the window in the given colours; nothing when no root shows one.
void showSnackbar(const QString& title, const QString& text, const QColor& background, const QColor& foreground,
                  const QColor& border = QColor()) {
    AppRoot* root = AppRoot::current();
    if (!root || !root->snackbars()) return;
    root->snackbars()->show({title, text, background, foreground, border, std::chrono::seconds(4)});
}

void showLogActionSuccess(const QString& text) {
    showSnackbar(QStringLiteral("Success"), text, AppColors::cardBackground(), AppColors::primaryText(), AppColors::cardBorder());
}

void showLogActionError(const QString& text) {
    showSnackbar(QStringLiteral("Error"), text, AppColors::errorBackground(), AppColors::errorText(), AppColors::cardBorder());
}

// The content column: at most 760 wide and centred when wide layouts are on, padded by 24.
class ReadableColumn : public QWidget {
public:
    explicit ReadableColumn(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize can arrive before a layout is installed, hence the check. The margins are
        // worked out from the new width each time and replace those buildContent sets at the
        // start.
        if (layout()) layout()->setContentsMargins(readableInsetsFor(width(), kReadableWidth, QMargins(24, 24, 24, 24)));
    }
};

QLabel* heading(const QString& text, double size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The colour is read inside the lambda rather than captured, so each run of it yields the
    // colour in force at that moment. The other styleWith calls here follow the same pattern.
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    TextStyle::apply(label, size, QFont::Bold);
    return label;
}

// The line height needs rich text, so the text is escaped first: a "<" or "&" in it would
// otherwise be read as markup. Callers therefore pass plain text, and tags in it would show
// literally.
QLabel* paragraph(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    // Line height 1.5 of the text.
    label->setText(QStringLiteral("<p style=\"line-height:150%\">") + text.toHtmlEscaped() + QStringLiteral("</p>"));
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    TextStyle::apply(label, 16);
    return label;
}

// A button as wide as the column allows, but at most 400.
QPushButton* wideButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMaximumWidth(kWideButtonWidth);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The name is captured by value because the lambda may run after this call has returned. It
    // must equal the object name set above, since the "#name" selector is what ties the rule to
    // this button. Passing all three values to one arg() call fills the places in a single pass,
    // so a "%" inside a value is not taken for a place.
    AppTheme::styleWith(button, [name] {
        return QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: 8px;"
            " padding: 16px 12px; }")
            .arg(name, AppTheme::css(AppColors::listItemBackground()), AppTheme::css(AppColors::darkText()));
    });
    TextStyle::apply(button, 16, QFont::DemiBold);
    return button;
}

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppTheme::styleWith(button, [name] {
        return QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: 8px;"
            " padding: 8px 16px; }")
            .arg(name, AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::primaryBackground()));
    });
    TextStyle::apply(button, 14, QFont::DemiBold);
    return button;
}

// The button has no text of its own: a logo and a label lie in a layout inside it, centred
// together by a stretch on either side.
QPushButton* communityButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("aboutJoinDiscord"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMaximumWidth(kWideButtonWidth);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton#aboutJoinDiscord { background: %1; border: none; border-radius: 8px;"
                                         " padding: 16px 12px; }")
                              .arg(AppTheme::css(kCommunityColour)));
    auto* row = new QHBoxLayout(button);
    // These margins count towards the button's minimum height, which is taken from the row's size
    // hint below. With the logo shown that is at least 16 + 24 + 16 = 56 pixels.
    row->setContentsMargins(12, 16, 12, 16);
    row->setSpacing(12);
    row->addStretch(1);
    auto* logo = new QLabel(button);
    logo->setObjectName(QStringLiteral("aboutDiscordLogo"));
    logo->setFixedSize(24, 24);
    // The logo and the label lie on top of the button, so both let mouse events through. Without
    // this a click on either would depend on the child passing it on to the button.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    logo->setPixmap(AppIcons::pixmap(QStringLiteral("forum"), Qt::white, 24, button->devicePixelRatioF()));
    // A hidden widget takes no room in the layout, so the label is centred alone when the icon is
    // not available.
    logo->setVisible(AppIcons::has(QStringLiteral("forum")));
    row->addWidget(logo);
    auto* label = new QLabel(QStringLiteral("Join Our Discord Server"), button);
    label->setObjectName(QStringLiteral("aboutDiscordLabel"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    TextStyle::apply(label, 16, QFont::DemiBold);
    row->addWidget(label);
    row->addStretch(1);
    // The row's content sets the button's height.
    button->setMinimumHeight(row->sizeHint().height());
    return button;
}

}  // namespace

// Created on first use and returned as a mutable reference, so start-up code or a test can set the
// hooks. They are read at the time of use, which means a hook set after a screen was built still
// counts for its buttons.
AboutHooks& AboutHooks::shared() {
    static AboutHooks hooks;
    return hooks;
}

// The environment is read on each call, so the variable overrides the built-in invitation without
// a rebuild.
QUrl AboutLinks::communityInvite() { return QUrl(fromEnvironment("TALLYHORN_COMMUNITY_INVITE_URL", defaultCommunityInvite)); }

QUrl AboutLinks::drumvaleSite() { return QUrl(GameDataEndpoints::drumvaleWebBase()); }

// The same page as the update dialog's link.
QUrl AboutLinks::patchNotes() { return UpdateService::patchNotesUrl(); }

AboutScreen::AboutScreen(QWidget* parent) : Page(QStringLiteral("About"), parent) {
    setObjectName(QStringLiteral("aboutScreen"));
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QWidget#aboutScreen { background: %1; } QLabel#pageTitle { color: %2; }")
            .arg(AppTheme::css(AppColors::primaryBackground()), AppTheme::css(AppColors::primaryText()));
    });
    // The scroll area fills the whole page body; the padding belongs to the column inside it, so
    // the scroll bar stays at the page's edge.
    body()->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    // The column follows the width of the viewport, which is what sends ReadableColumn the resize
    // events it sets its margins by.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, content wider than the viewport could not be reached, so what goes
    // into the column must wrap or shrink.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(buildContent());
    body()->addWidget(scroll);
    // This comes after buildContent because the coroutine writes to version_, which is created
    // there.
    loadVersion().detach();
}

AboutScreen::~AboutScreen() = default;

// Lays out the sections from top to bottom and, as a side effect, sets version_, so it has to run
// before versionText or loadVersion is used.
QWidget* AboutScreen::buildContent() {
    // Made without a parent because the scroll area takes ownership of it in setWidget.
    auto* content = new ReadableColumn;
    content->setObjectName(QStringLiteral("aboutContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // Keeps the sections together at the top when the viewport is taller than they are, instead of
    // spreading them over the height.
    column->setAlignment(Qt::AlignTop);

    auto* title = heading(QStringLiteral("About Tallyhorn"), 24, content);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(paragraph(
        QStringLiteral("Tallyhorn is a list-building app made and looked after by fellow wargamers. Come and join our "
                       "community on Discord to talk with the developers and other players, share your lists and hear "
                       "about what is coming next. Feedback, suggestions and bug reports are always welcome."),
        content));
    column->addSpacing(32);
    auto* discord = communityButton(content);
    connect(discord, &QPushButton::clicked, this, &AboutScreen::launchDiscord);
    column->addWidget(discord);

    column->addSpacing(32);
    column->addWidget(heading(QStringLiteral("Drumvale"), 18, content));
    column->addSpacing(8);
    column->addWidget(paragraph(
        QStringLiteral("From the makers of Tallyhorn: Drumvale is a deep list-building and hex tactics game played on a "
                       "hex grid. If you enjoy building lists in Tallyhorn, give it a try."),
        content));
    column->addSpacing(12);
    auto* drumvale = wideButton(QStringLiteral("Learn More About Drumvale"), QStringLiteral("aboutLearnDrumvale"), content);
    connect(drumvale, &QPushButton::clicked, this, &AboutScreen::launchDrumvale);
    column->addWidget(drumvale);

    column->addSpacing(32);
    column->addWidget(heading(QStringLiteral("Version Information"), 18, content));
    column->addSpacing(8);
    auto* versionRow = new QHBoxLayout();
    versionRow->setSpacing(24);
    // The placeholder stands until loadVersion replaces the whole text, prefix included.
    version_ = new QLabel(QStringLiteral("Tallyhorn vLoading..."), content);
    version_->setObjectName(QStringLiteral("aboutVersionText"));
    AppTheme::styleWith(version_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    // Shrinks (and clips) before it pushes the button out of a narrow column.
    version_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An explicit minimum overrides the one the label derives from its text. It is 1 because Qt's
    // layouts treat a minimum of 0 as not set.
    version_->setMinimumWidth(1);
    TextStyle::apply(version_, 16);
    versionRow->addWidget(version_, 0);
    auto* check = smallButton(QStringLiteral("Check for Updates"), QStringLiteral("aboutCheckForUpdates"), content);
    // Nothing awaits the Future here; the coroutine tells the user the outcome itself.
    connect(check, &QPushButton::clicked, this, [this] { checkForUpdates().detach(); });
    versionRow->addWidget(check);
    versionRow->addStretch(1);
    column->addLayout(versionRow);

    column->addSpacing(32);
    column->addWidget(heading(QStringLiteral("Patch Notes & Feedback"), 18, content));
    column->addSpacing(12);
    auto* notes = wideButton(QStringLiteral("Patch Notes"), QStringLiteral("aboutPatchNotes"), content);
    connect(notes, &QPushButton::clicked, this, &AboutScreen::launchPatchNotes);
    column->addWidget(notes);
    column->addSpacing(12);
    auto* bug = wideButton(QStringLiteral("Report Bug"), QStringLiteral("aboutReportBug"), content);
    // The lambda uses nothing of the screen. Passing this as the context only ends the connection
    // when the screen is destroyed.
    connect(bug, &QPushButton::clicked, this, [] { showFeedbackDialog(FeedbackKind::bug).detach(); });
    column->addWidget(bug);
    column->addSpacing(12);
    auto* feature = wideButton(QStringLiteral("Request Feature"), QStringLiteral("aboutRequestFeature"), content);
    connect(feature, &QPushButton::clicked, this, [] { showFeedbackDialog(FeedbackKind::feature).detach(); });
    column->addWidget(feature);

    column->addSpacing(32);
    column->addWidget(heading(QStringLiteral("Debugging & Support"), 18, content));
    column->addSpacing(8);
    auto* exportButton = smallButton(QStringLiteral("Export Logs"), QStringLiteral("aboutExportLogs"), content);
    connect(exportButton, &QPushButton::clicked, this, [this] { exportLogs().detach(); });
    // The alignment keeps the button at its own width at the left edge of the column.
    column->addWidget(exportButton, 0, Qt::AlignLeft);
    column->addSpacing(8);
    auto* clear = smallButton(QStringLiteral("Clear Logs"), QStringLiteral("aboutClearLogs"), content);
    connect(clear, &QPushButton::clicked, this, [this] { clearLogs().detach(); });
    column->addWidget(clear, 0, Qt::AlignLeft);
    return content;
}

// Returns exactly what the label shows: "Tallyhorn vLoading..." while the lookup runs, "Tallyhorn
// vUnknown" after it failed.
QString AboutScreen::versionText() const { return version_->text(); }

// The hook's lookup is used when set, else the version is read at once and wrapped in a finished
// Future, so both go through the same await below.
Future<void> AboutScreen::loadVersion() {
    Future<AppVersionInfo> lookup;
    try {
        if (AboutHooks::shared().versionInfo)
            lookup = AboutHooks::shared().versionInfo();
        else
            lookup = Future<AppVersionInfo>::ready(AppVersionSource::read());
    } catch (...) {
        // An exception thrown while the lookup is being started becomes a failed Future. The
        // handler around the await then covers both kinds of failure.
        lookup = Future<AppVersionInfo>::failed(std::current_exception());
    }
    QString version;
    try {
        // What follows touches version_ with no check of its own that the screen still exists, so
        // any await added here should go through lifetime_ as well.
        const AppVersionInfo info = co_await lifetime_.guard(lookup);
        version = info.version;
    } catch (...) {
        // The error is described in the capture, while the exception is still being handled.
        // Inside the lambda's body that would be too late if the logger ran it after this handler.
        LoggingService::debug([error = describeCurrentError()] { return "Error getting version: " + error; });
        version = QStringLiteral("Unknown");
    }
    version_->setText(QStringLiteral("Tallyhorn v") + version);
}

// Takes the callable by value so that the coroutine frame holds a copy for as long as the check
// runs. With a reference, a temporary passed by the caller could be gone once the coroutine is
// suspended.
Future<bool> releaseUpdateAvailable(std::function<Future<UpdateCheckResult>()> check) {
    Future<UpdateCheckResult> checked = check();
    const UpdateCheckResult result = co_await checked;
    // An empty version counts as a failed check. Returning false instead would look to the caller
    // like being up to date.
    if (result.latestVersion.isEmpty()) throw std::runtime_error("the release file could not be read");
    co_return result.updateAvailable;
}

// Ends in one of three ways: an exception gives the error message, false gives "No Updates", and
// true leads to the update dialog with no snackbar.
Future<void> AboutScreen::checkForUpdates() {
    const AboutHooks& hooks = AboutHooks::shared();
    bool available = false;
    bool failed = false;
    try {
        Future<bool> check = hooks.checkForUpdates ? hooks.checkForUpdates() : Future<bool>::ready(false);
        available = co_await lifetime_.guard(check);
        // Visibility is tested after the await because the user may have left the page in the
        // meantime; the dialog is then left out, and the "No Updates" message as well, since an
        // update was found.
        if (available && isVisible() && hooks.showUpdateDialog) {
            Future<void> dialog = hooks.showUpdateDialog(this);
            // The dialog is awaited inside the same try block, so a failure in it is also reported
            // as a failed update check.
            co_await lifetime_.guard(dialog);
        }
    } catch (...) {
        LoggingService::warning("Update check from the About screen failed: " + describeCurrentError());
        failed = true;
    }
    if (failed) {
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to check for updates"));
        co_return;
    }
    if (!available)
        showSnackbar(QStringLiteral("No Updates"), QStringLiteral("You are running the latest version of Tallyhorn"),
                     AppColors::eitherPlayerStratagem(), QColor(Qt::white));
}

Future<void> AboutScreen::exportLogs() {
    QPointer<AboutScreen> self(this);
    LogExportTarget target;
    // The target is handed to the export service, which may ask after the screen has been deleted.
    // The QPointer turns null then and the answer is false, where a captured this would dangle.
    target.isShown = [self] { return self && self->isVisible(); };
    // A hook takes the file over completely; otherwise the platform service shares it. With
    // neither, the log records where the file is. The lambda captures nothing, so it does not
    // depend on the screen's lifetime.
    target.share = [](const QString& file) {
        if (AboutHooks::shared().shareFile) {
            AboutHooks::shared().shareFile(file);
            return;
        }
        if (PlatformService* platform = ServiceRegistry::shared().find<PlatformService>())
            platform->shareFiles({file}, QStringLiteral(".txt"));
        else
            LoggingService::warning("No platform service to save the debug report; it stays at " + file.toStdString());
    };
    std::string failure;
    bool failed = false;
    try {
        Future<void> exported = LogExportService::exportLogsForDeveloper(target);
        co_await lifetime_.guard(exported);
    } catch (...) {
        failure = describeCurrentError();
        failed = true;
    }
    if (failed)
        showLogActionError(QStringLiteral("Failed to export logs: ") + QString::fromStdString(failure));
    else
        showLogActionSuccess(QStringLiteral("Log export completed. Please share the file with the developer."));
}

// Follows the same course as exportLogs: the success message comes only after the service's Future
// has finished without an exception, and a failure shows its description in the message.
Future<void> AboutScreen::clearLogs() {
    std::string failure;
    bool failed = false;
    try {
        Future<void> cleared = LogExportService::clearAllLogs();
        co_await lifetime_.guard(cleared);
    } catch (...) {
        failure = describeCurrentError();
        failed = true;
    }
    if (failed)
        showLogActionError(QStringLiteral("Failed to clear logs: ") + QString::fromStdString(failure));
    else
        showLogActionSuccess(QStringLiteral("All log files cleared"));
}

// A refusal by the opener and an exception both leave opened false and so give the same snackbar;
// only the exception adds a line to the log. The other two launch methods work alike.
void AboutScreen::launchDiscord() {
    bool opened = false;
    try {
        opened = links().openPlatformDefault(AboutLinks::communityInvite());
    } catch (...) {
        LoggingService::warning("Could not open the community invitation: " + describeCurrentError());
    }
    if (!opened) AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not launch Discord"));
}

void AboutScreen::launchDrumvale() {
    bool opened = false;
    try {
        opened = links().openPlatformDefault(AboutLinks::drumvaleSite());
    } catch (...) {
        LoggingService::warning("Could not open the Drumvale site: " + describeCurrentError());
    }
    if (!opened) AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not open Drumvale"));
}

void AboutScreen::launchPatchNotes() {
    bool opened = false;
    try {
        // The patch notes use openExternal, while the other two links leave the way of opening to
        // the platform default.
        opened = links().openExternal(AboutLinks::patchNotes());
    } catch (...) {
        LoggingService::warning("Could not open the patch notes: " + describeCurrentError());
    }
    if (!opened) AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not open patch notes"));
}

// Has to run before "/about" is opened. Each call of the factory makes a new screen without a
// parent, which the caller must take over, and ignores both arguments; the version is therefore
// looked up anew for every screen.
void registerAboutScreens() {
    RouteTables::setScreen(QStringLiteral("/about"), [](const QString&, const QVariant&) -> QWidget* { return new AboutScreen; });
}

}  // namespace tallyhorn
