/*
 * Lets the user add a game system from a pasted link or a menu of predefined ones, and keeps the
 * dialog locked while the download runs. The predefined list is fetched in the background and only
 * fills the link field; Add then reads that field, tells an R2 sentinel from a GitHub link, checks
 * what is installed and hands the download to GameSystemService. Both long operations are
 * coroutines that hold a QPointer to the dialog, which must be tested again after a wait before
 * its members are used. The downloading flag blocks a second start, Cancel and Escape alike.
 */
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "app/util/qt_text.h"
#include "ui/widgets/game_system_title.h"
#include <QtCore/QCoreApplication>

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/http_client.h"
#include "app/gamedata/r2_sentinel.h"
#include "app/shell/app_status.h"
#include "core/gamedata/game_system.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// A failure the dialog raises itself; printed as "Exception: <message>".
struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Future<void> delay(std::chrono::milliseconds wait) {
    Promise<void> done;
    // The timer hangs on the application object, not on the dialog, so the wait still ends when
    // the dialog has been destroyed.
    QTimer::singleShot(wait, QCoreApplication::instance(), [done]() mutable { done.setValue(); });
    return done.future();
}

// Minutes to wait, from a rate-limit report: "Waiting for <seconds>", else "Retry-After: <s>s",
// else "in ~<m> minute", else an hour.
int rateLimitMinutes(const QString& text) {
    static const QRegularExpression waiting(QStringLiteral("Waiting for (\\d+\\.?\\d*)"));
    static const QRegularExpression retryAfter(QStringLiteral("Retry-After: (\\d+)s"));
    static const QRegularExpression inMinutes(QStringLiteral("in ~(\\d+) minute"));
    // Seconds round up to whole minutes: "Waiting for 90.5" gives 90.5 / 60 = 1.51, so 2. Rounding
    // down would send the player back too early.
    if (auto m = waiting.match(text); m.hasMatch()) return static_cast<int>(std::ceil(m.captured(1).toDouble() / 60.0));
    if (auto m = retryAfter.match(text); m.hasMatch()) return static_cast<int>(std::ceil(m.captured(1).toDouble() / 60.0));
    // This form already counts minutes, so "in ~5 minutes" gives 5 without a division.
    if (auto m = inMinutes.match(text); m.hasMatch()) return m.captured(1).toInt();
    return 60;
}

// The result dialogs, made outside the coroutines: GCC 12 mishandles non-trivial temporaries
// inside a co_await expression.
Future<QString> showResult(const QString& title, const QString& text) {
    QStringList buttons;
    buttons << QStringLiteral("OK");
    return MessageDialog::ask(title, text, buttons);
}

Future<QString> showExists(const QString& dir) {
    // The folder name is the program's business; the player knows the game by its name.
    return showResult(QStringLiteral("Game System Exists"),
                      QStringLiteral("The game system \"%1\" is already downloaded. Please use the update functionality in the "
                                     "settings menu to update it.").arg(gameSystemTitle(dir)));
}

}  // namespace

AddGameSystemModal::AddGameSystemModal(std::function<void()> onSystemAdded, QWidget* parent)
    : QDialog(parent), onSystemAdded_(std::move(onSystemAdded)), appStatus_(ServiceRegistry::shared().find<AppStatus>()) {
    setObjectName(QStringLiteral("addGameSystemDialog"));
    setWindowTitle(QStringLiteral("Add Game System"));
    setModal(true);
    // Closing the dialog also deletes it, so callers must not keep the pointer from open() past
    // that point, and the coroutines guard theirs.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    AppTheme::styleWith(this, [] { return QStringLiteral("QDialog#addGameSystemDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())); });
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Add Game System"), this);
    TextStyle::apply(title, 18, QFont::DemiBold);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("addGameSystemScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame only holds the form: with focus it would paint a focus ring round it all and
    // leave the link field drawn unfocused.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll_ = scroll;
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("GitHub Link (select from dropdown)"), content);
    layout->addWidget(label);
    auto* row = new QHBoxLayout();
    linkField_ = new QLineEdit(content);
    linkField_->setObjectName(QStringLiteral("gameSystemLinkField"));
    row->addWidget(linkField_, 1);
    menuButton_ = new QToolButton(content);
    menuButton_->setObjectName(QStringLiteral("predefinedSystemsButton"));
    AppIcons::attach(menuButton_, QStringLiteral("menu-down"), [] { return AppColors::primaryText(); }, QStringLiteral("\u25BE"));
    menuButton_->setToolTip(QStringLiteral("Select predefined system"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(menuButton_);
    menu_->setMinimumWidth(200);
    menu_->setMaximumWidth(300);
    menuButton_->setMenu(menu_);
    // The menu is filled anew each time it opens, so it shows the state of the list at that
    // moment.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    row->addWidget(menuButton_);
    layout->addLayout(row);
    validation_ = new QLabel(content);
    validation_->setObjectName(QStringLiteral("linkValidationMessage"));
    AppTheme::styleWith(validation_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::errorText())); });
    validation_->hide();
    layout->addWidget(validation_);
    auto* note = new QLabel(QStringLiteral("\nPlease keep the app open during download to prevent errors."), content);
    note->setWordWrap(true);
    TextStyle::apply(note, 12);
    layout->addWidget(note);
    spinner_ = new QProgressBar(content);
    spinner_->setObjectName(QStringLiteral("downloadProgress"));
    // An empty range makes the bar a busy indicator, as no percentage is known here.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->hide();
    layout->addWidget(spinner_);
    status_ = new QLabel(content);
    status_->setObjectName(QStringLiteral("downloadStatus"));
    status_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(status_, 12);
    status_->hide();
    layout->addWidget(status_);
    layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Needs the scroll area to hold its content already, since the height is measured from that
    // widget.
    fitToContent();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("dialogButton:Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Repeats the rule that a running download cannot be cancelled, besides the button being
        // disabled by setDownloading().
        if (!isDownloading_) QDialog::done(QDialog::Rejected);
    });
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("dialogButton:Add"));
    connect(add_, &QPushButton::clicked, this, [this] { handleAddButtonPress().detach(); });
    add_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(add_);
    outer->addLayout(buttons);

    // The list is fetched once the dialog's first frame is drawn.
    QTimer::singleShot(0, this, [this] { loadPredefinedSystems().detach(); });
}

AddGameSystemModal::~AddGameSystemModal() = default;

AddGameSystemModal* AddGameSystemModal::open(std::function<void()> onSystemAdded) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new AddGameSystemModal(std::move(onSystemAdded), root);
    if (root) root->addModal(dialog, false);
    dialog->QDialog::open();
    dialog->linkField()->setFocus();  // the link is what the dialog asks for
    return dialog;
}

AddGameSystemModal* AddGameSystemModal::open(std::function<void()> onSystemAdded, const std::optional<QString>& gameSystemLink) {
    AddGameSystemModal* dialog = open(std::move(onSystemAdded));
    // The link is only filled in and the user still has to press Add. A blank link leaves the
    // field as it was.
    if (gameSystemLink && !gameSystemLink->trimmed().isEmpty()) dialog->linkField()->setText(gameSystemLink->trimmed());
    return dialog;
}

void AddGameSystemModal::keyPressEvent(QKeyEvent* event) {
    // No closing by Escape while a download runs.
    if (event->key() == Qt::Key_Escape && isDownloading_) {
        // Accepting the event keeps it from travelling on to the parent widget; the base class
        // would reject the dialog on Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString AddGameSystemModal::predefinedSystemsUrl() {
    return GameDataEndpoints::githubRawBase() + QLatin1Char('/') + GameDataEndpoints::releaseAccount() +
           QStringLiteral("/Tallyhorn-Releases/main/game_system_links.json");
}

// Reads both arrays into one list, the older member name first, and keeps duplicates. Anything of
// the wrong shape is skipped rather than failing the load: {"game_systems": [A],
// "game_systems_v2": [5, B]} yields A and B, and a document that is not an object yields nothing.
std::vector<AddGameSystemModal::GameSystem> AddGameSystemModal::parsePredefinedSystems(const Json& decoded) {
    std::vector<GameSystem> out;
    if (!decoded.is_object()) return out;
    for (const char* member : {"game_systems", "game_systems_v2"}) {
        auto it = decoded.find(member);
        if (it == decoded.end() || !it->is_array()) continue;
        for (const Json& element : *it) {
            if (!element.is_object()) continue;
            auto name = element.find("name");
            auto url = element.find("url");
            if (name == element.end() || url == element.end() || !name->is_string() || !url->is_string()) continue;
            out.push_back({QString::fromStdString(name->get<std::string>()), QString::fromStdString(url->get<std::string>())});
        }
    }
    return out;
}

// Takes the owner and repository from the first two path segments and throws LinkError for text it
// cannot use. The path "/owner/repo.git" gives owner, repo and branch main; "/owner/repo/tree/dev"
// gives branch dev. A third segment other than "tree" also leaves the branch at main.
AddGameSystemModal::GitHubLink AddGameSystemModal::parseGitHubLink(const QString& text) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // An empty address parses (to one without a host).
    if (!url.isValid() && !trimmed.isEmpty()) throw LinkError("Invalid URL format");
    const QString webHost = QUrl(GameDataEndpoints::githubWebRoot()).host();
    // Text without a scheme, such as "owner/repo", parses as a relative address with no host and
    // is refused here, as is an empty field.
    if (url.host().isEmpty() || url.host().compare(webHost, Qt::CaseInsensitive) != 0)
        throw LinkError("Not a GitHub URL. Please enter a valid GitHub repository URL");
    // Skipping empty parts makes a trailing or doubled slash harmless to the segment count.
    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Log::debug("Path Segments: [" + toStdString(segments.join(QStringLiteral(", "))) + "]");
    if (segments.size() < 2)
        throw LinkError("Invalid GitHub URL format. Expected format: https://" + toStdString(webHost) + "/owner/repository");
    GitHubLink link;
    link.owner = segments[0];
    link.repository = segments[1];
    // Cut before the name check, so a repository segment of just ".git" becomes empty and fails
    // the pattern below, which asks for at least one character.
    if (link.repository.endsWith(QStringLiteral(".git"))) link.repository.chop(4);
    link.branch = segments.size() >= 4 && segments[2] == QLatin1String("tree") ? segments[3] : QStringLiteral("main");
    static const QRegularExpression namePattern(QStringLiteral("^[a-zA-Z0-9_.-]+$"));
    if (!namePattern.match(link.owner).hasMatch() || !namePattern.match(link.repository).hasMatch())
        throw LinkError("Invalid repository or owner name format");
    return link;
}

// A label counts as visible only when its parents are shown too, so this is empty before the
// dialog appears, whatever the label holds.
QString AddGameSystemModal::validationMessage() const { return validation_->isVisible() ? validation_->text() : QString(); }

// Passes the dialog on as a guarded pointer, because the coroutine may resume after the dialog has
// been deleted.
Future<void> AddGameSystemModal::loadPredefinedSystems() { return runLoad(this); }

// Fetches the list and records why it failed, for menuEntries() to word. Results stay in locals
// during the request, and the dialog is written to only after the pointer has been tested again.
Future<void> AddGameSystemModal::runLoad(QPointer<AddGameSystemModal> self) {
    // A load already under way makes this call return at once, so opening the menu repeatedly does
    // not stack requests.
    if (!self || self->isLoadingSystems_) co_return;
    self->isLoadingSystems_ = true;
    // Cleared at the start, so a menu opened during this attempt reports loading and not the
    // previous failure.
    self->systemsLoadFailed_ = false;
    bool offline = false;
    bool absent = false;
    Log::debug("Fetching predefined systems...");
    std::vector<GameSystem> loaded;
    {
        auto client = std::make_shared<HttpClient>();
        try {
            const QUrl address(predefinedSystemsUrl());
            Future<HttpResponse> pending = client->get(address, {}, std::chrono::seconds(15));
            HttpResponse response = co_await pending;
            if (response.status == 200) {
                // A body that is not valid JSON throws into the general handler below. That sets
                // neither offline nor absent, so the menu will offer a retry.
                loaded = parsePredefinedSystems(Json::parse(response.body.toStdString()));
            } else {
                // The server says the file is not there (an offline server of repositories answers
                // so): asking again gets the same answer. Time-outs and rate limits pass.
                absent = response.status >= 400 && response.status < 500 && response.status != 408 && response.status != 429;
                Log::error("Failed to load predefined systems: HTTP " + std::to_string(response.status));
            }
        } catch (const HttpError& e) {
            // No answer at all: a retry cannot help until the connection is back.
            offline = true;
            Log::error(std::string("Failed to load predefined systems: ") + e.what());
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to load predefined systems: ") + e.what());
        }
        // Reached after a reply and after either handler, since both swallow the exception.
        client->close();
    }
    if (!self) co_return;
    // An empty result never replaces a list that was loaded earlier.
    if (!loaded.empty()) {
        self->predefinedSystems_ = std::move(loaded);
        Log::debug("Loaded " + std::to_string(self->predefinedSystems_.size()) + " predefined systems");
    }
    self->isLoadingSystems_ = false;
    // Failure means that there is still no list, whatever the cause: a 200 reply without one
    // usable entry counts too. The two reasons below are kept only alongside a failure.
    self->systemsLoadFailed_ = self->predefinedSystems_.empty();
    self->systemsLoadOffline_ = self->systemsLoadFailed_ && offline;
    self->systemsLoadAbsent_ = self->systemsLoadFailed_ && absent;
}

// Returns the system names in list order, or a status text when there is no list. In the second
// case it also starts a load, so asking for the entries has a side effect.
QStringList AddGameSystemModal::menuEntries() {
    QStringList out;
    if (!predefinedSystems_.empty()) {
        for (const GameSystem& system : predefinedSystems_) out << system.name;
        return out;
    }
    // Must be read before the load starts, because runLoad() resets the flag and the message would
    // then say "Loading" after a failure.
    const bool failed = systemsLoadFailed_;
    // Runs for the offline and absent cases too, so the next opening of the menu reflects a fresh
    // attempt.
    loadPredefinedSystems().detach();
    // A retry helps only where the next answer may differ: not offline, nor where the file is absent.
    if (failed && systemsLoadOffline_)
        out << QStringLiteral("You are offline. Connect to the internet, then open this menu again.");
    else if (failed && systemsLoadAbsent_)
        out << QStringLiteral("The game system list is not available. Paste the GitHub link of a game system instead.");
    else
        out << (failed ? QStringLiteral("Could not load the game system list. Retrying, please open this menu again in a moment.")
                       : QStringLiteral("Loading game systems, please open this menu again in a moment."));
    return out;
}

void AddGameSystemModal::rebuildMenu() {
    menu_->clear();
    // Tells whether the entries will be systems to choose or status text to read, as menuEntries()
    // returns both as plain strings.
    const bool have = !predefinedSystems_.empty();
    const QStringList entries = menuEntries();
    if (!have) {
        // A menu entry never wraps: the status is shown a sentence per line, in full.
        menu_->setMaximumWidth(QWIDGETSIZE_MAX);
        // Splitting at ". " drops the full stop of every sentence but the last: "You are offline"
        // gets its stop back, while "Connect to the internet, then open this menu again." already
        // has one.
        for (const QString& entry : entries)
            for (QString sentence : entry.split(QStringLiteral(". "), Qt::SkipEmptyParts)) {
                if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
                // Disabled, so that a status line cannot be chosen as if it were a system.
                menu_->addAction(sentence)->setEnabled(false);
            }
        return;
    }
    // Puts back the width limit that an earlier status menu may have lifted.
    menu_->setMaximumWidth(300);
    for (int i = 0; i < entries.size(); ++i) {
        QAction* action = menu_->addAction(entries[i]);
        // The position stands for the system, which works because menuEntries() keeps the order of
        // predefinedSystems_.
        connect(action, &QAction::triggered, this, [this, i] { choosePredefined(i); });
    }
}

void AddGameSystemModal::choosePredefined(int index) {
    if (index < 0 || index >= static_cast<int>(predefinedSystems_.size())) return;
    // Fills the field without starting a download. runAdd() later finds the menu name by comparing
    // this exact address, so an edited link loses that name.
    linkField_->setText(predefinedSystems_[static_cast<std::size_t>(index)].url);
}

// Picks the progress lines worth showing. Rate-limit reports are reworded with the wait in
// minutes, lines with "Downloaded" are shown as they are, and other lines leave the last status in
// place.
void AddGameSystemModal::handleProgress(const QString& text) {
    // Both phrases are required, so a report that names no wait does not come out as the one-hour
    // fallback of rateLimitMinutes().
    if (text.contains(QStringLiteral("Rate limit exceeded")) && text.contains(QStringLiteral("Waiting for "))) {
        const int minutes = rateLimitMinutes(text);
        statusMessage_ = QStringLiteral("GitHub rate limit exceeded. Please try again in %1 minutes.").arg(minutes);
        Log::error("Rate limit exceeded. Wait time: " + std::to_string(minutes) + " minutes");
    } else if (text.contains(QStringLiteral("Downloaded"))) {
        statusMessage_ = text;
    } else {
        return;
    }
    status_->setText(statusMessage_);
    status_->setVisible(!statusMessage_.isEmpty());
    fitToContent();
}

void AddGameSystemModal::fitToContent() {
    // The dialog grows with what it shows (the progress and its text appear during a download);
    // only content taller than most of the screen scrolls.
    QWidget* content = scroll_->widget();
    if (!content) return;
    // Applies pending layout changes first, or the size hint could miss a label that was shown or
    // hidden just before.
    if (content->layout()) content->layout()->activate();
    const int wanted = content->sizeHint().height();
    const QScreen* screen = this->screen();
    // Seven tenths of the usable screen height: 1000 pixels give a limit of 700. Without a screen
    // the limit is 600.
    const int limit = screen ? screen->availableGeometry().height() * 7 / 10 : 600;
    scroll_->setMinimumHeight(std::min(wanted, limit));
    // With a limit of 700, content of 300 gets a minimum of 300 and no maximum, while content of
    // 900 is held at exactly 700 and scrolls.
    scroll_->setMaximumHeight(std::max(wanted, 1) > limit ? limit : QWIDGETSIZE_MAX);
    if (layout()) layout()->activate();
    // The dialog only grows here; it keeps its height when the progress disappears, and a size the
    // user has enlarged is not taken back.
    resize(width(), std::max(height(), sizeHint().height()));
}

// Switches the whole form between editing and downloading. The flag does more than the disabled
// buttons: the Escape handler and runAdd() test it as well.
void AddGameSystemModal::setDownloading(bool downloading) {
    isDownloading_ = downloading;
    linkField_->setEnabled(!downloading);
    menuButton_->setEnabled(!downloading);
    cancel_->setEnabled(!downloading);
    add_->setEnabled(!downloading);
    spinner_->setVisible(downloading);
    // The status line waits for its first message, so an empty label takes no room at the start.
    status_->setVisible(downloading && !statusMessage_.isEmpty());
    fitToContent();
}

void AddGameSystemModal::finish() {
    if (appStatus_) appStatus_->isLoading.set(false);
    // Cleared so that the next download does not open with the last message of this one.
    statusMessage_.clear();
    setDownloading(false);
}

Future<void> AddGameSystemModal::handleAddButtonPress() { return runAdd(this); }

// Carries one press of Add from the field to the result message. The checks before the first wait
// may use the dialog freely; after it, only the guarded pointer and the locals copied here are
// used. Paths past the empty-field check finish through end(), which unlocks the form and clears
// the loading flag.
Future<void> AddGameSystemModal::runAdd(QPointer<AddGameSystemModal> self) {
    if (!self || self->isDownloading_) co_return;
    const QString text = self->linkField_->text();
    if (text.isEmpty()) {
        self->validation_->setText(QStringLiteral("Please enter a GitHub link or select a predefined system"));
        self->validation_->show();
        self->fitToContent();
        co_return;
    }
    self->validation_->hide();
    // Copied out of the dialog, so that the loading flag can still be cleared once the dialog is
    // gone.
    AppStatus* status = self->appStatus_;
    if (status) status->isLoading.set(true);
    self->setDownloading(true);
    Log::debug("Full URL: " + toStdString(text));
    GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>();
    // The add dialog may be gone when a wait ends; the loading flag is cleared all the same.
    auto end = [self, status] {
        if (self) self->finish();
        else if (status) status->isLoading.set(false);
    };
    // Holds the guarded pointer, so a progress line that arrives after the dialog is gone is
    // dropped.
    auto progress = [self](const std::string& line) {
        if (self) self->handleProgress(QString::fromStdString(line));
    };
    QString failure;
    bool succeeded = false;
    // Named in the result as the menu names it, else by its folder or repository.
    QString systemName;
    // Looked up before the first wait, while the dialog is known to exist. If two entries share
    // the address, the later name wins.
    for (const GameSystem& system : self->predefinedSystems_)
        if (system.url == text) systemName = system.name;
    try {
        // Thrown inside the try, so a missing service ends in the same failure message and cleanup
        // as a failed download.
        if (!systems) throw std::runtime_error("the game-system service is not available");
        // The sentinel is tried first; text that does not parse as one is treated as a GitHub
        // link.
        if (auto sentinel = R2Sentinel::tryParse(text.toStdString())) {
            const auto installed = co_await systems->getDownloadedGameSystems();
            const QString dir = QString::fromStdString(sentinel->systemDir());
            // When the installed list cannot be had, the system counts as not installed and the
            // download goes ahead.
            if (installed && installed->contains(dir)) {
                Future<QString> closed = showExists(dir);
                co_await closed;
                // The form is unlocked only after the message has been closed, and the dialog
                // stays open for another choice.
                end();
                co_return;
            }
            if (systemName.isEmpty()) systemName = gameSystemTitle(dir);
            Future<void> download = systems->downloadGameSystemFromR2(GateContext(), *sentinel, progress);
            co_await download;
        } else {
            GitHubLink link;
            try {
                link = parseGitHubLink(text);
            } catch (const LinkError& e) {
                // The prefix becomes part of the text the user sees: "Failed to download game
                // system: Exception: Invalid URL format".
                throw std::runtime_error(std::string("Exception: ") + e.what());
            }
            const QString dir = link.systemDir();
            Log::debug("Game System ID: " + toStdString(dir));
            const auto installed = co_await systems->getDownloadedGameSystems();
            Log::debug("Systems: [" + (installed ? toStdString(installed->join(QStringLiteral(", "))) : std::string()) + "]");
            if (installed && installed->contains(dir)) {
                Future<QString> closed = showExists(dir);
                co_await closed;
                end();
                co_return;
            }
            if (systemName.isEmpty()) systemName = gameSystemTitle(link.systemDir());
            const QString repositoryPath = link.owner + QLatin1Char('/') + link.repository;
            Future<void> download = systems->downloadGameSystem(GateContext(), repositoryPath, link.branch, progress);
            co_await download;
        }
        succeeded = true;
    } catch (const std::exception& e) {
        // Only the text is kept here, because C++ does not allow co_await inside a catch handler
        // and the failure message has to be awaited.
        failure = QString::fromUtf8(e.what());
    }
    if (succeeded) {
        // Leaves the final progress on screen for half a second before the dialog closes.
        co_await delay(std::chrono::milliseconds(500));
        // Copied before closing, since closing leads to the deletion of the dialog that owns the
        // callback.
        std::function<void()> added = self ? self->onSystemAdded_ : std::function<void()>();
        if (self) self->QDialog::done(QDialog::Accepted);
        if (added) added();
        // Works whether or not the deletion has already happened: a living dialog is reset,
        // otherwise just the loading flag is cleared.
        end();
        Future<QString> closed = showResult(QStringLiteral("Download Complete"), QStringLiteral("%1 has been successfully downloaded.").arg(systemName));
        co_await closed;
        co_return;
    }
    Log::error("Download failed: " + toStdString(failure));
    // Case is ignored, so the wording may start with a capital or not. The minutes come from the
    // same text and fall back to 60 when it names no wait.
    if (failure.contains(QStringLiteral("rate limit exceeded"), Qt::CaseInsensitive)) {
        Future<QString> closed = showResult(
            QStringLiteral("GitHub Rate Limit Exceeded"),
            QStringLiteral("You have exceeded GitHub's API rate limit. This usually happens when downloading multiple game systems in a "
                           "short time.\n\nPlease wait approximately %1 minutes before trying again.\n\nYou can still use any previously "
                           "downloaded game systems.").arg(rateLimitMinutes(failure)));
        co_await closed;
    } else {
        Future<QString> closed = showResult(QStringLiteral("Download Failed"), QStringLiteral("Failed to download game system: ") + failure);
        co_await closed;
    }
    // The dialog closes only after the message has been answered. Until then the downloading flag
    // is still set, so Cancel, Escape and Add stay blocked behind it.
    if (self) self->QDialog::done(QDialog::Rejected);
    end();
}

}  // namespace tallyhorn
