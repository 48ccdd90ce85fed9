/*
 * Builds the settings card that switches a local overlay server on and off, changes its port,
 * lists the URLs for OBS and edits how the overlay looks. The section's fields hold the state, and
 * the details block is thrown away and built anew from them after most changes instead of being
 * patched. Edits pass through updateSettings, which changes the local copy first and then saves it
 * through the service. Turning the switch or confirming a port runs a coroutine that stores the
 * preference, drives the server and then brings the view in line with the result. The service is
 * looked up or made once the section is on screen, so the code before that copes with having none.
 */
#include "ui/settings/video_overlay_section.h"

#include "ui/settings/preference_sections.h"

#include "app/util/error_text.h"
#include "app/overlay/overlay_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/settings/overlay_colors.h"
#include "ui/settings/section_rows.h"
#include "ui/settings/settings_content.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QIntValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

const QColor runningGreen(0xFF4CAF50);
const QColor stoppedRed(0xFFF44336);

// The choices of the font combo, in the order shown. A stored family that is missing here is
// appended to the combo for that build only; this list itself does not change.
const QStringList fontFamilies = {"Roboto", "Arial", "Helvetica", "Verdana", "Tahoma",
                                  "Georgia", "Times New Roman", "Courier New", "Teko"};


QString colour(const QColor& c) { return AppTheme::css(c); }

// The colour is written into the style sheet when the label is made, so a label follows a changed
// state, such as running or stopped, only by being built again.
QLabel* styled(const QString& text, double size, int weight, const QColor& c, QWidget* parent) {
    QLabel* label = SectionRows::text(text, size, weight, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour(c)));
    return label;
}

// The style sheet set by styled names only a colour, so the italic font set afterwards does not
// compete with it.
QLabel* italicNote(const QString& text, QWidget* parent) {
    QLabel* label = styled(text, 12, QFont::Normal, AppTheme::secondaryTextOn(AppColors::cardBackground()), parent);
    QFont font = label->font();
    font.setItalic(true);
    label->setFont(font);
    return label;
}

// Takes the platform's fixed-width font, so no family name has to be installed. The point size is
// three quarters of the scaled size: a scaled size of 12 gives 9 points.
QFont monospace(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TextStyle::scaledFontSize(size) * 0.75);
    return font;
}

// The button has no text, so the tooltip doubles as its accessible name. The colour is captured by
// value, since the callable given to the icon may be used after this function has returned.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& c, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    AppIcons::attach(button, icon, [c] { return c; }, tooltip);
    return button;
}

// Both sides are multiplied by the same factor, so the proportions stay: 600, 180 and scale 2 give
// "1200x360".
QString sizeText(int width, int height, int scale) { return QStringLiteral("%1x%2").arg(width * scale).arg(height * scale); }

// The base sizes of the per-section pages at 1080p.
struct SourceSize {
    const char* label;
    const char* page;
    int width;
    int height;
};
// One table feeds both the line of recommended sizes and the URL items, so a row added here shows
// up in both, in this order. The labels and pages are read as Latin-1, so keep them to plain
// ASCII.
constexpr SourceSize sourceSizes[] = {
    {"Title", "/overlay-title.html", 600, 180},
    {"Rules", "/overlay-rules.html", 800, 600},
    {"Units", "/overlay-units.html", 800, 960},
};

}  // namespace

// The switch and the host layout must both exist before rebuildDetails runs at the end, because it
// reads the first and fills the second. The details go into a layout of their own, which keeps
// their place under the switch however often they are replaced.
VideoOverlaySection::VideoOverlaySection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoOverlaySection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(styled(QStringLiteral("Enable HTTP server for OBS Browser Source overlays. Shows current roster "
                                            "state for streaming."),
                             14, QFont::Normal, AppTheme::mutedTextOn(AppColors::cardBackground()), this));
    auto* row = new QHBoxLayout();
    row->addWidget(styled(QStringLiteral("Enable Overlay Server"), 16, QFont::Bold, AppColors::primaryText(), this), 1);
    // The settings' own switch: the style's bare check box was a small dark square on the card.
    switch_ = new SettingsSwitch(this);
    switch_->setObjectName(QStringLiteral("overlaySwitch"));
    switch_->setAccessibleName(QStringLiteral("Enable Overlay Server"));
    // Listens to clicked and not to toggled: setChecked does not emit clicked, so the code can
    // correct the switch from enabled_ without starting or stopping the server again.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { toggleOverlay(on).detach(); });
    row->addWidget(switch_);
    column->addLayout(row);
    detailsHost_ = new QVBoxLayout();
    detailsHost_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(detailsHost_);
    rebuildDetails();
}

// May be null until the start-up step or the first use of the switch has set the service.
OverlayService* VideoOverlaySection::overlayService() const { return service_.data(); }

QString VideoOverlaySection::baseUrl() const {
    if (service_) return QString::fromStdString(service_->serverUrl());
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

// The field exists only while the port is being edited, so the text is kept in portText_ first and
// copied into the field if there is one. Equal text is left alone, which spares the user's cursor
// position. setText does not emit textEdited, so nothing comes back to portText_.
void VideoOverlaySection::setPortText(const QString& text) {
    portText_ = text;
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("overlayPortField")); field && field->text() != text) field->setText(text);
}

// Changes only what is shown. It neither stores the choice nor touches the server; runToggle and
// runChangePort do that around it.
void VideoOverlaySection::setEnabledFlag(bool on) {
    enabled_ = on;
    rebuildDetails();
}

// ---- Start, load, save -------------------------------------------------------------------------

Future<void> VideoOverlaySection::initializeOverlayService() {
    // The service is set before the settings are loaded, because the load asks it whether it runs
    // and for its current settings. A failure leaves the section switched off, and the rebuild
    // after the catch then shows no details.
    try {
        if (auto* found = ServiceRegistry::shared().find<OverlayService>()) {
            service_ = found;
            Log::info(std::string("Using the registered overlay service - isRunning: ") + (found->isRunning() ? "true" : "false"));
        } else {
            // Made once for the whole program: the registry keeps it after the screen closes.
            OverlayService& made = OverlayService::registered();
            service_ = &made;
            Log::info(std::string("Created and registered the overlay service - isRunning: ") +
                      (made.isRunning() ? "true" : "false"));
        }
        // The load contains no co_await, so it has run to its end when it returns; detach gives up
        // only a finished future. The port and the flag logged below are therefore the loaded
        // ones.
        loadOverlaySettings().detach();
        // If the load failed half way it has put default settings in place; this takes the
        // service's settings once more.
        if (service_) settings_ = service_->settings();
        Log::info(std::string("Overlay service initialized - isRunning: ") +
                  (service_ && service_->isRunning() ? "true" : "false") + ", port: " + std::to_string(port_) +
                  ", enabled: " + (enabled_ ? "true" : "false"));
    } catch (const std::exception& e) {
        Log::error(std::string("Error initializing overlay service: ") + e.what());
        enabled_ = false;
    }
    rebuildDetails();
    return Future<void>::ready();
}

Future<void> VideoOverlaySection::loadOverlaySettings() {
    try {
        // Looks the service up without making one, so a load on its own never registers a service.
        OverlayService* service = service_ ? service_.data() : ServiceRegistry::shared().find<OverlayService>();
        // The switch shows whether the server runs now, not what was stored: after a restart of
        // the program the server is stopped until the switch starts it.
        enabled_ = service && service->isRunning();
        Log::info(std::string("Overlay server running: ") + (enabled_ ? "true" : "false") +
                  ", switch: " + (enabled_ ? "on" : "off"));
        // The port comes from the stored preferences and not from the service, so it is known even
        // when no service exists. portText_ is set along with it, so that the editor opens with
        // the same number.
        port_ = PreferenceStore::to().get(Prefs::overlayPort);
        portText_ = QString::number(port_);
        Log::info("Overlay port loaded: " + std::to_string(port_));
        if (service) {
            settings_ = service->settings();
            Log::info("Overlay settings loaded from service instance");
        } else {
            Log::info("Overlay service not registered, using default settings");
        }
    } catch (const std::exception& e) {
        // A failure at any step resets all four values together, so the view does not mix a loaded
        // port with settings that could not be read.
        Log::error(std::string("Error loading overlay settings: ") + e.what());
        enabled_ = false;
        port_ = 8080;
        portText_ = QStringLiteral("8080");
        settings_ = OverlaySettings{};
    }
    rebuildDetails();
    return Future<void>::ready();
}

Future<void> VideoOverlaySection::saveOverlaySettings() {
    // Without a service the edits live only in this view.
    if (!service_) return Future<void>::ready();
    // The try covers what is thrown before the service hands back its future. A failure held
    // inside that future goes on to whoever holds it.
    try {
        return service_->updateSettings(settings_);
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving overlay settings: ") + e.what());
        return Future<void>::ready();
    }
}

// The change works on a copy, so if it throws, settings_ stays as it was. The local value is
// replaced before the save starts and the save is not waited for, so a caller may rebuild the view
// straight away. Rebuilding is left to the caller, because the slider and the font combo must do
// without it.
void VideoOverlaySection::updateSettings(const std::function<void(OverlaySettings&)>& change) {
    OverlaySettings next = settings_;
    change(next);
    settings_ = std::move(next);
    saveOverlaySettings().detach();
}

// ---- Switch and port -----------------------------------------------------------------------------

Future<void> VideoOverlaySection::toggleOverlay(bool on) { return runToggle(QPointer<VideoOverlaySection>(this), on); }

// Works through a guarded pointer instead of this, because the screen may be closed while the
// coroutine waits. After every co_await self is checked before it is used again; a new wait needs
// the same check.
Future<void> VideoOverlaySection::runToggle(QPointer<VideoOverlaySection> self, bool on) {
    std::exception_ptr failure;
    try {
        // The save is started first but awaited only after the flag is set, so the details appear
        // or vanish at once instead of after the write.
        Future<void> stored = SectionRows::savePreference("overlayEnabled", Json(on));
        self->setEnabledFlag(on);
        co_await stored;
        if (!self) co_return;
        // The section may be shown before its start-up ran; the switch still works.
        if (!self->service_) self->service_ = &OverlayService::registered();
        OverlayService* service = self->service_.data();
        if (on) {
            Future<bool> starting = service->startServer(self->port_);
            const bool started = co_await starting;
            if (!self) co_return;
            if (started) {
                // The details were built when the flag went on, before the server was up, and
                // showed "Server Not Running". Building them again picks up the running state and
                // the service's URL.
                self->rebuildDetails();
                AppSnackbar::show(QStringLiteral("Success"),
                                  QStringLiteral("Overlay server started at ") + QString::fromStdString(service->serverUrl()),
                                  std::chrono::seconds(3));
            } else {
                // The stored choice stays as made; only what shows follows the server.
                self->setEnabledFlag(false);
                AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to start overlay server. Port may be in use."));
            }
        } else {
            // The flag went off above, so the details are normally gone already while the server
            // is still shutting down. The message waits for the stop to finish.
            Future<void> stopping = service->stopServer();
            co_await stopping;
            if (!self) co_return;
            self->rebuildDetails();
            AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Overlay server stopped"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reported after the try so that a failure also reaches the correction of the switch below.
    // The log needs no section; the section itself may be gone by now.
    if (failure) {
        Log::error("Error toggling overlay: " + describeError(failure));
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to toggle overlay server"));
    }
    // The click has flipped the switch before any of this ran. If savePreference throws at once,
    // enabled_ still has its old value, and this line turns the switch back to match it.
    if (self && self->switch_->isChecked() != self->enabled_) self->switch_->setChecked(self->enabled_);
}

// The text starts again from the port in force, so something typed and abandoned earlier does not
// come back.
void VideoOverlaySection::startEditingPort() {
    portText_ = QString::number(port_);
    portEditing_ = true;
    rebuildDetails();
}

void VideoOverlaySection::cancelEditingPort() {
    portText_ = QString::number(port_);
    portEditing_ = false;
    rebuildDetails();
}

Future<void> VideoOverlaySection::changePort() { return runChangePort(QPointer<VideoOverlaySection>(this)); }

// Checks the text, shows and stores the new port, and restarts the server only if it is running.
// As in runToggle, self is checked after every co_await because the section may be closed in
// between.
Future<void> VideoOverlaySection::runChangePort(QPointer<VideoOverlaySection> self) {
    bool ok = false;
    // Blanks at the ends are dropped, so " 9000 " is read as 9000. For empty text, letters or a
    // number too large for an int, toInt clears ok, and the test below refuses the entry.
    const int next = self->portText_.trimmed().toInt(&ok);
    // Ports below 1024 need administrator rights on most systems.
    if (!ok || next < 1024 || next > 65535) {
        AppSnackbar::show(QStringLiteral("Invalid Port"), QStringLiteral("Port must be a number between 1024 and 65535."));
        // The editor stays open with the port in force put back, so the user can try again at
        // once.
        self->setPortText(QString::number(self->port_));
        co_return;
    }
    // Confirming the same number only closes the editor; nothing is stored and a running server is
    // not interrupted.
    if (next == self->port_) {
        self->portEditing_ = false;
        self->rebuildDetails();
        co_return;
    }
    Future<void> stored = SectionRows::savePreference("overlayPort", Json(next));
    // The view takes the new port and leaves the editor before the write is finished. The stored
    // value and port_ agree from here on, whether or not a server has to be restarted.
    self->port_ = next;
    self->portText_ = QString::number(next);
    self->portEditing_ = false;
    self->rebuildDetails();
    co_await stored;
    if (!self) co_return;
    OverlayService* service = self->service_.data();
    if (!service || !service->isRunning()) co_return;  // the next start uses the stored port
    // The stop is awaited before the start, so the two operations on the same service do not
    // overlap.
    Future<void> stopping = service->stopServer();
    co_await stopping;
    if (!self) co_return;
    Future<bool> starting = service->startServer(next);
    const bool started = co_await starting;
    if (!self) co_return;
    if (started) {
        self->rebuildDetails();
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Overlay server restarted on port %1.").arg(next));
    } else {
        // Only the section goes off here. The new port stays stored and in port_, so turning the
        // switch on again tries that port.
        self->setEnabledFlag(false);
        self->switch_->setChecked(false);
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to restart server on port %1.").arg(next));
    }
}

// ---- Views -------------------------------------------------------------------------------------

void VideoOverlaySection::rebuildDetails() {
    // Every route that changes enabled_ ends in this function, so the switch is brought in line
    // here, even when no details are to be shown.
    if (switch_->isChecked() != enabled_) switch_->setChecked(enabled_);
    if (details_) {
        // Deferred: the rebuild may come from a control inside the old block.
        details_->hide();
        // Takes the old block out of the section's child tree at once, although it is destroyed
        // only later from the event loop. Otherwise findChild in setPortText could still meet the
        // old port field beside the new one.
        details_->setParent(nullptr);
        details_->deleteLater();
        details_ = nullptr;
    }
    if (!enabled_) return;
    details_ = buildDetails();
    detailsHost_->addWidget(details_);
}

// The helpers make their rows with the section as parent; adding them to a layout of this block
// moves them under the block, so they go when it goes. A helper's widget that is not added to a
// layout here would stay on the section after the next rebuild.
QWidget* VideoOverlaySection::buildDetails() {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("overlayDetails"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);

    // Asked of the server and not taken from enabled_: the block is shown as soon as the switch is
    // on, and until the start has succeeded the two differ.
    const bool running = service_ && service_->isRunning();
    auto* status = new QHBoxLayout();
    status->setSpacing(8);
    status->addWidget(SectionRows::icon(running ? QStringLiteral("check-circle") : QStringLiteral("alert-circle"),
                                        running ? runningGreen : stoppedRed, 20, block));
    QLabel* statusText = styled(running ? QStringLiteral("Server Running") : QStringLiteral("Server Not Running"), 14,
                                QFont::DemiBold, running ? runningGreen : stoppedRed, block);
    statusText->setObjectName(QStringLiteral("overlayStatus"));
    status->addWidget(statusText, 1);
    column->addLayout(status);

    column->addWidget(buildPortRow());

    auto* separate = new QHBoxLayout();
    separate->addWidget(styled(QStringLiteral("Use Separate Browser Sources"), 14, QFont::Bold, AppColors::primaryText(), block), 1);
    auto* separateSwitch = new SettingsSwitch(block);
    separateSwitch->setObjectName(QStringLiteral("separateSourcesSwitch"));
    separateSwitch->setAccessibleName(QStringLiteral("Use Separate Browser Sources"));
    separateSwitch->setChecked(settings_.useSeparateSources);
    // The choice decides which URLs are listed, so the block is rebuilt. That replaces the very
    // switch that sent the signal, which works because rebuildDetails puts off the deletion.
    connect(separateSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        updateSettings([on](OverlaySettings& s) { s.useSeparateSources = on; });
        rebuildDetails();
    });
    separate->addWidget(separateSwitch);
    column->addLayout(separate);

    const bool separateOn = settings_.useSeparateSources;
    column->addWidget(styled(separateOn ? QStringLiteral("Each section will be a separate Browser Source that you can "
                                                         "position independently in OBS.")
                                        : QStringLiteral("Single Browser Source shows all sections together."),
                             13, QFont::Normal, AppTheme::mutedTextOn(AppColors::cardBackground()), block));
    column->addWidget(styled(separateOn ? QStringLiteral("Overlay URLs (add each as a separate Browser Source):")
                                        : QStringLiteral("Overlay URL:"),
                             14, QFont::Bold, AppTheme::secondaryTextOn(AppColors::cardBackground()), block));
    const QString base = baseUrl();
    if (separateOn) {
        column->addWidget(buildSeparateSourceUrls(base));
    } else {
        auto* row = new QHBoxLayout();
        auto* url = new QLabel(base + QStringLiteral("/overlay.html"), block);
        url->setObjectName(QStringLiteral("overlayUrl"));
        url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        url->setFont(monospace(13));
        AppTheme::styleWith(url, [] { return QStringLiteral("color: %1;").arg(colour(AppColors::primaryText())); });
        row->addWidget(url, 1);
        // The button gets the label's own text, so what is copied is exactly what is shown.
        row->addWidget(copyButton(url->text()));
        column->addLayout(row);
        // A single source covers the whole canvas, so its size is the full resolution; separate
        // sources use the table of base sizes instead.
        const bool is4k = settings_.resolution == OverlayResolution::res4k;
        QLabel* dims = italicNote(QStringLiteral("Recommended Browser Source dimensions: ") +
                                      (is4k ? QStringLiteral("3840x2160") : QStringLiteral("1920x1080")),
                                  block);
        dims->setObjectName(QStringLiteral("overlayDimensions"));
        column->addWidget(dims);
    }
    column->addWidget(buildOverlayCustomization());
    return block;
}

// Has two forms, chosen by portEditing_: the number with an edit button, or a field with confirm
// and cancel. The field is filled from portText_, so a rebuild in the middle of editing keeps what
// was typed.
QWidget* VideoOverlaySection::buildPortRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("overlayPortRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(styled(QStringLiteral("Port"), 14, QFont::Bold, AppColors::primaryText(), row));
    if (!portEditing_) {
        QLabel* value = styled(QString::number(port_), 14, QFont::Normal, AppColors::primaryText(), row);
        value->setObjectName(QStringLiteral("overlayPortValue"));
        line->addWidget(value);
        QToolButton* edit = iconButton(QStringLiteral("pencil"), QStringLiteral("Edit port"), AppColors::primaryText(), row);
        edit->setObjectName(QStringLiteral("overlayPortEdit"));
        connect(edit, &QToolButton::clicked, this, [this] { startEditingPort(); });
        line->addWidget(edit);
        line->addStretch(1);
        return row;
    }
    auto* field = new QLineEdit(portText_, row);
    field->setObjectName(QStringLiteral("overlayPortField"));
    field->setAccessibleName(QStringLiteral("Port"));
    field->setFixedWidth(90);
    // Leaves room for a five-digit port with a few blanks around it, which runChangePort trims.
    field->setMaxLength(8);
    // Keeps the typed text outside the field. changePort reads portText_ and not the field, so
    // without this it would check the old number.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { portText_ = text; });
    connect(field, &QLineEdit::returnPressed, this, [this] { changePort().detach(); });
    line->addWidget(field);
    QToolButton* confirm = iconButton(QStringLiteral("check"), QStringLiteral("Confirm"), runningGreen, row);
    confirm->setObjectName(QStringLiteral("overlayPortConfirm"));
    connect(confirm, &QToolButton::clicked, this, [this] { changePort().detach(); });
    line->addWidget(confirm);
    QToolButton* cancel = iconButton(QStringLiteral("close"), QStringLiteral("Cancel"), AppColors::primaryText(), row);
    cancel->setObjectName(QStringLiteral("overlayPortCancel"));
    connect(cancel, &QToolButton::clicked, this, [this] { cancelEditingPort(); });
    line->addWidget(cancel);
    line->addStretch(1);
    // The field takes the keyboard at once, once it is on screen.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return row;
}

QWidget* VideoOverlaySection::copyButton(const QString& url) {
    QToolButton* copy = iconButton(QStringLiteral("content-copy"), QStringLiteral("Copy"), AppColors::primaryText(), this);
    copy->setObjectName(QStringLiteral("copyUrl"));
    copy->setProperty("url", url);
    // The URL is captured by value when the button is built. A change of port rebuilds the
    // details, and with them the buttons, so the copied address follows the shown one.
    connect(copy, &QToolButton::clicked, copy, [url] {
        QGuiApplication::clipboard()->setText(url);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("URL copied to clipboard"), std::chrono::seconds(2));
    });
    return copy;
}

QWidget* VideoOverlaySection::buildUrlItem(const QString& label, const QString& url, const QString& size) {
    auto* item = new QWidget(this);
    item->setObjectName(QStringLiteral("urlItem"));
    item->setProperty("label", label);
    item->setProperty("sizeText", size);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    head->addWidget(styled(label, 13, QFont::DemiBold, AppColors::primaryText(), item));
    QLabel* sizeLabel = italicNote(QStringLiteral("(") + size + QStringLiteral(")"), item);
    sizeLabel->setObjectName(QStringLiteral("urlSize"));
    head->addWidget(sizeLabel);
    head->addStretch(1);
    column->addLayout(head);
    auto* line = new QHBoxLayout();
    auto* address = new QLabel(url, item);
    address->setObjectName(QStringLiteral("overlayUrl"));
    // Two columns of these items stand side by side, so the address may take more than one line.
    address->setWordWrap(true);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address->setFont(monospace(11));
    AppTheme::styleWith(address, [] { return QStringLiteral("color: %1;").arg(colour(AppColors::primaryText())); });
    line->addWidget(address, 1);
    line->addWidget(copyButton(url));
    column->addLayout(line);
    return item;
}

// Lists one URL item per page for each of the two players, six with the present table. The sizes
// stand once in a summary line and again beside each URL.
QWidget* VideoOverlaySection::buildSeparateSourceUrls(const QString& base) {
    // The table holds the 1080p sizes, and 4K doubles both sides: the "Units" page goes from
    // 800x960 to 1600x1920.
    const int scale = settings_.resolution == OverlayResolution::res4k ? 2 : 1;
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("separateSourceUrls"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(italicNote(QStringLiteral("Recommended dimensions for each Browser Source:"), block));
    QString sizes;
    for (const SourceSize& source : sourceSizes) {
        if (!sizes.isEmpty()) sizes += QStringLiteral("  ");
        sizes += QStringLiteral("\u2022 %1: %2").arg(QLatin1String(source.label), sizeText(source.width, source.height, scale));
    }
    QLabel* sizeLine = italicNote(sizes, block);
    sizeLine->setObjectName(QStringLiteral("sourceSizes"));
    column->addWidget(sizeLine);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(16);
    for (const char* side : {"player1", "player2"}) {
        auto* sideColumn = new QVBoxLayout();
        sideColumn->setSpacing(8);
        // Wrapped so that the characters are compared; a plain == on two char pointers would
        // compare addresses.
        const bool left = QLatin1String(side) == QLatin1String("player1");
        sideColumn->addWidget(styled(left ? QStringLiteral("Player 1 (Left Side)") : QStringLiteral("Player 2 (Right Side)"), 14,
                                     QFont::Bold, AppColors::primaryText(), block));
        for (const SourceSize& source : sourceSizes)
            sideColumn->addWidget(buildUrlItem(QLatin1String(source.label),
                                               base + QLatin1String(source.page) + QStringLiteral("?side=") + QLatin1String(side),
                                               sizeText(source.width, source.height, scale)));
        sideColumn->addStretch(1);
        columns->addLayout(sideColumn, 1);
    }
    column->addLayout(columns);
    return block;
}

// Each control writes its change through updateSettings at once; there is no separate save step.
// Resolution and colours also rebuild the block, because other parts of it show them, while font
// family and size leave it standing.
QWidget* VideoOverlaySection::buildOverlayCustomization() {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("overlayCustomization"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    const QColor secondary = AppTheme::secondaryTextOn(AppColors::cardBackground());
    column->addWidget(styled(QStringLiteral("Customization"), 16, QFont::Bold, AppColors::primaryText(), block));

    column->addWidget(styled(QStringLiteral("Resolution"), 14, QFont::DemiBold, secondary, block));
    column->addWidget(styled(QStringLiteral("Overlay Resolution"), 13, QFont::Normal, AppColors::primaryText(), block));
    auto* resolution = new QComboBox(block);
    resolution->setObjectName(QStringLiteral("resolutionCombo"));
    resolution->setAccessibleName(QStringLiteral("Overlay Resolution"));
    // The order of the two items matters: the selection below and the handler both go by index,
    // with 0 for 1080p and 1 for 4K, and not by the item data.
    resolution->addItem(QStringLiteral("1080p (1920x1080)"), QStringLiteral("1080p"));
    resolution->addItem(QStringLiteral("4K (3840x2160)"), QStringLiteral("4k"));
    resolution->setCurrentIndex(settings_.resolution == OverlayResolution::res4k ? 1 : 0);
    connect(resolution, &QComboBox::activated, this, [this](int index) {
        const OverlayResolution chosen = index == 1 ? OverlayResolution::res4k : OverlayResolution::res1080p;
        // activated is also emitted when the user picks the entry already chosen; leaving here
        // spares a save and a rebuild.
        if (chosen == settings_.resolution) return;
        updateSettings([chosen](OverlaySettings& s) { s.resolution = chosen; });
        rebuildDetails();
    });
    column->addWidget(resolution);
    QLabel* resolutionHelp = styled(QStringLiteral("Select the resolution for your streaming canvas. Separate sources will "
                                                   "scale accordingly."),
                                    12, QFont::Normal, AppTheme::mutedTextOn(AppColors::cardBackground()), block);
    // Limits the help text to two lines and a little room: with a line spacing of 16 that is 36
    // pixels.
    resolutionHelp->setMaximumHeight(resolutionHelp->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(resolutionHelp);

    // Makes the setter for one colour from a pointer to its member, so the four colour rows share
    // one piece of code. The inner function holds copies of this and the member pointer, since it
    // is called long after this function has returned.
    const auto colourSetter = [this](std::string OverlaySettings::*field) {
        return [this, field](QString text) {
            // Capturing by reference is enough here, because updateSettings calls the change
            // before it returns and does not keep it.
            updateSettings([&](OverlaySettings& s) { s.*field = text.toStdString(); });
            rebuildDetails();
        };
    };
    const auto addColourRow = [&](const QString& label, const char* name, std::string OverlaySettings::*field) {
        QWidget* row = buildColorPicker(label, QString::fromStdString(settings_.*field), colourSetter(field));
        row->setObjectName(QStringLiteral("colorRow:") + QLatin1String(name));
        column->addWidget(row);
    };
    column->addWidget(styled(QStringLiteral("Player 1 (Left Side) Colors"), 14, QFont::DemiBold, secondary, block));
    addColourRow(QStringLiteral("Background"), "player1BackgroundColor", &OverlaySettings::player1BackgroundColor);
    addColourRow(QStringLiteral("Text"), "player1TextColor", &OverlaySettings::player1TextColor);
    column->addWidget(styled(QStringLiteral("Player 2 (Right Side) Colors"), 14, QFont::DemiBold, secondary, block));
    addColourRow(QStringLiteral("Background"), "player2BackgroundColor", &OverlaySettings::player2BackgroundColor);
    addColourRow(QStringLiteral("Text"), "player2TextColor", &OverlaySettings::player2TextColor);

    column->addWidget(styled(QStringLiteral("Typography"), 14, QFont::DemiBold, secondary, block));
    column->addWidget(styled(QStringLiteral("Font Family"), 13, QFont::Normal, AppColors::primaryText(), block));
    auto* family = new QComboBox(block);
    family->setObjectName(QStringLiteral("fontFamilyCombo"));
    family->setAccessibleName(QStringLiteral("Font Family"));
    family->addItems(fontFamilies);
    const QString current = QString::fromStdString(settings_.fontFamily);
    // A family stored by hand or by another version is shown as it is rather than as another.
    if (!fontFamilies.contains(current)) family->addItem(current);
    family->setCurrentText(current);
    connect(family, &QComboBox::activated, this, [this, family](int index) {
        const std::string chosen = family->itemText(index).toStdString();
        // Picking the same family again saves nothing. After a real change no rebuild is needed,
        // since the combo already shows the choice and nothing else in the block depends on it.
        if (chosen == settings_.fontFamily) return;
        updateSettings([&](OverlaySettings& s) { s.fontFamily = chosen; });
    });
    column->addWidget(family);

    auto* sizeRow = new QHBoxLayout();
    // Rounds instead of cutting off, because tenths are not exact in binary: 1.1 * 100 comes out
    // slightly above 110, and other values may fall slightly below their whole number.
    const auto percent = [](double scale) { return QStringLiteral("%1%").arg(std::lround(scale * 100)); };
    QLabel* sizeLabel = styled(QStringLiteral("Font Size: ") + percent(settings_.baseFontSize), 14, QFont::Normal,
                               AppColors::primaryText(), block);
    sizeLabel->setObjectName(QStringLiteral("fontSizeLabel"));
    sizeRow->addWidget(sizeLabel, 1);
    // Tenths: 5 to 20 is 50 % to 200 % in steps of 10 %.
    auto* slider = new QSlider(Qt::Horizontal, block);
    slider->setObjectName(QStringLiteral("fontSizeSlider"));
    slider->setAccessibleName(QStringLiteral("Font Size"));
    slider->setRange(5, 20);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    // Set before the signal is connected, so merely showing the block does not write the settings.
    // A stored 1.25 puts the slider at 13 while the label says 125%, and the value stays 1.25
    // until the slider is moved.
    slider->setValue(static_cast<int>(std::lround(settings_.baseFontSize * 10)));
    slider->setToolTip(percent(slider->value() / 10.0));
    // Runs for each step while dragging, so each step is applied and saved. Rebuilding the block
    // here would take the slider away from under the mouse.
    connect(slider, &QSlider::valueChanged, this, [this, sizeLabel, slider, percent](int tenths) {
        const double scale = tenths / 10.0;
        sizeLabel->setText(QStringLiteral("Font Size: ") + percent(scale));
        slider->setToolTip(percent(scale));
        // The slider stays as it is while dragged: only the label follows.
        updateSettings([scale](OverlaySettings& s) { s.baseFontSize = scale; });
    });
    sizeRow->addWidget(slider, 2);
    column->addLayout(sizeRow);
    return block;
}

// The row is one large button holding a swatch, the label and the colour text as stored. It does
// not update itself: the setter changes the settings and rebuilds the block, which makes a new row
// with the new colour.
QWidget* VideoOverlaySection::buildColorPicker(const QString& label, const QString& text, std::function<void(QString)> setter) {
    auto* row = new QPushButton(this);
    row->setProperty("colorText", text);
    row->setAccessibleName(label + QStringLiteral(" ") + text);
    row->setCursor(Qt::PointingHandCursor);
    AppTheme::styleWith(row, [] { return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; padding: 0px; "
                                      "text-align: left; } QPushButton:focus { border: 2px solid %3; }")
                           .arg(colour(AppColors::cardBackground()), colour(AppColors::cardBorder()),
                                colour(AppTheme::focusRing())); });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(12);
    // Parsed once and used for the swatch, as the dialog's starting colour and as the value a
    // choice is compared with.
    const QColor shown = OverlayColors::parseColor(text);
    auto* swatch = new QLabel(row);
    swatch->setObjectName(QStringLiteral("colorSwatch"));
    swatch->setFixedSize(40, 40);
    // HexArgb keeps the transparency, which the plain name would drop: red at alpha 128 becomes
    // "#80ff0000", a form Qt style sheets read with the alpha first.
    swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;")
                              .arg(shown.name(QColor::HexArgb), colour(AppColors::cardBorder())));
    line->addWidget(swatch);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* name = styled(label, 14, QFont::Bold, AppColors::primaryText(), row);
    // Lets the mouse through to the button below, so a click on the words opens the dialog like a
    // click beside them.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    auto* value = new QLabel(text, row);
    value->setFont(monospace(12));
    AppTheme::styleWith(value, [] { return QStringLiteral("color: %1;").arg(colour(AppTheme::secondaryTextOn(AppColors::cardBackground()))); });
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(value);
    line->addLayout(texts, 1);
    line->addWidget(SectionRows::icon(QStringLiteral("arrow-right"), AppColors::secondaryText(), 20, row));
    // QPushButton works out its size from its own text and icon and not from a layout inside it,
    // so the height is given here: a swatch of 40, margins of 8 above and below and a border of 1
    // on each side make 58.
    row->setMinimumHeight(58);
    connect(row, &QPushButton::clicked, this, [label, shown, setter = std::move(setter)] {
        auto* dialog = new QDialog(AppRoot::current());
        dialog->setObjectName(QStringLiteral("overlayColorDialog"));
        // Each click makes a new dialog, which goes when it is closed. The deletion is deferred,
        // so the accepted handler below can still read the picker.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Pick ") + label + QStringLiteral(" Color"));
        AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog#overlayColorDialog { background: %1; }").arg(colour(AppColors::cardBackground())); });
        auto* column = new QVBoxLayout(dialog);
        QLabel* title = styled(dialog->windowTitle(), 18, QFont::DemiBold, AppColors::primaryText(), dialog);
        title->setObjectName(QStringLiteral("dialogTitle"));
        column->addWidget(title);
        auto* picker = new QColorDialog(shown, dialog);
        // QColorDialog is a window by nature; the plain widget flag makes it sit inside this
        // dialog's layout.
        picker->setWindowFlags(Qt::Widget);
        // The outer dialog has its own OK and Cancel, so the picker's are left out. The platform's
        // native colour dialog could not be embedded, so Qt's own is asked for.
        picker->setOptions(QColorDialog::NoButtons | QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
        picker->setCurrentColor(shown);
        column->addWidget(picker);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
        cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
        auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
        ok->setObjectName(QStringLiteral("dialogButton:OK"));
        ok->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        // Holds its own copies of the starting colour and the setter, since calling the setter
        // rebuilds the block and so replaces the row the dialog was opened from.
        connect(dialog, &QDialog::accepted, dialog, [picker, shown, setter] {
            const QColor chosen = picker->currentColor();
            // Compares with alpha included, so a change of transparency alone counts. OK on an
            // unchanged colour saves nothing, and the stored text keeps its own spelling.
            if (chosen.rgba() != shown.rgba() && setter) setter(OverlayColors::colorToRgbaString(chosen));
        });
        if (AppRoot* root = AppRoot::current()) root->addModal(dialog, false);
        // Returns at once instead of waiting for the answer, so the result can arrive only through
        // the accepted signal connected above.
        dialog->open();
    });
    return row;
}

// ---- The settings screen's content -----------------------------------------------------------

QWidget* buildVideoOverlaySettings(SettingsScreenState&, QWidget* parent) {
    // The constructor has already drawn the section in its switched-off state. The timer below has
    // the section as its context, so if the section is destroyed before the event loop runs, the
    // start-up call is dropped.
    auto* section = new VideoOverlaySection(parent);
    // The screen's first-shown step for this section: the service starts after the first frame.
    QTimer::singleShot(0, section, [section] { section->initializeOverlayService().detach(); });
    return section;
}

}  // namespace tallyhorn
