/*
 * Leads the user from a chosen army list to a running tracked game. run() goes through fixed
 * stages: resume or replace a game in progress, pick a layout, show the guide, ask for the match
 * details, start. When this device hosts a lobby, each stage also sends a setup message to the
 * guest, and the details are asked again until the guest confirms. Most stages suspend, so widgets
 * are held by QPointer and checked again after a wait, and answers live in shared state that
 * outlasts the dialogs.
 */
#include "ui/games/game_start_flow.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/match_archive.h"
#include "app/games/opponent_list_store.h"
#include "app/reference/layout_image_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/games/game_score_state.h"
#include "core/games/live_setup.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/util/log.h"
#include "ui/games/game_setup_guide.h"
#include "ui/games/match_controls.h"
#include "ui/games/tag_editor.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/theme/theme_roles.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// The replaceable parts of the flow. An empty layouts or guide falls back to the registered
// service or the active provider; an empty picker has no fallback, and the layout step is then
// skipped.
struct Seams {
    GameStartFlow::LayoutSource layouts;
    GameStartFlow::LayoutPicker picker;
    GameStartFlow::GuideProvider guide;
};

Seams& seams() {
    static Seams s;
    return s;
}

Future<std::vector<LayoutImage>> registeredLayouts(std::optional<std::string> first, std::optional<std::string> second) {
    LayoutImageService* service = ServiceRegistry::shared().find<LayoutImageService>();
    if (!service) co_return std::vector<LayoutImage>{};
    co_await service->ensureDownloaded();
    // Looked up again because the service may have been unregistered or replaced during the
    // download, which would leave the first pointer dangling.
    service = ServiceRegistry::shared().find<LayoutImageService>();
    if (!service) co_return std::vector<LayoutImage>{};
    auto pendingLayouts = service->availableLayoutsForDispositions(std::move(first), std::move(second));
    co_return co_await pendingLayouts;
}

std::shared_ptr<ReferenceDataProvider> activeProvider() {
    return ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forActiveEdition());
}

// False for a widget that is hidden and for one already destroyed. The flow asks again after each
// wait that comes before opening something over the screen.
bool shown(const QPointer<QWidget>& context) { return context && context->isVisible(); }

std::optional<std::string> nonEmpty(const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); }

// What the flow keeps of the opponent store: read once, so the store may go with its screen.
struct Opponent {
    std::shared_ptr<const ArmyList> list;
    std::string faction;
    std::vector<std::string> detachments;
    std::string disposition;
    std::string ownerUserId;
    std::string ownerUsername;
    std::string key;
    std::string label;
};

// A missing name and an empty one both give the fallback, so callers can word it for the start or
// the middle of a sentence.
QString peerName(LiveGameService& live, const QString& fallback) {
    const auto& name = live.peerUsername.value();
    return name && !name->empty() ? QString::fromStdString(*name) : fallback;
}

// A chip's ink and fill from one place: the accent with its own readable ink when chosen, the
// dialog's text on no fill otherwise (a border alone left the filled button's dark label on the
// dark dialog).
QString chipSheet(bool selected) {
    const QColor accent = AppColors::accentColor();
    return selected ? QStringLiteral("QPushButton { border: 1px solid %1; background: %1; color: %2; border-radius: 14px; "
                                     "padding: 4px 14px; font-weight: 600; }")
                          .arg(AppTheme::css(accent), AppTheme::css(onAccentText()))
                    : QStringLiteral("QPushButton { border: 1px solid %1; background: transparent; color: %2; border-radius: 14px; padding: 4px 14px; }")
                          .arg(AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppColors::primaryText()));
}

QPushButton* setupChip(const QString& label, QWidget* parent) {
    auto* chip = new QPushButton(label, parent);
    chip->setObjectName(QStringLiteral("setupChip:") + label);
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    // Made again on a palette switch, in the state it is in then.
    AppTheme::onRestyle(chip, [chip] { chip->setStyleSheet(chipSheet(chip->isChecked())); });
    return chip;
}

// The checked state is set as well as the sheet, because a checkable button flips itself on a
// click: tapping the chosen chip again would otherwise leave it unchecked. The restyle handler
// also reads this state.
void styleChip(QPushButton* chip, bool selected) {
    chip->setChecked(selected);
    chip->setStyleSheet(chipSheet(selected));
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    TextStyle::apply(label, 12, QFont::DemiBold);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOnAny())); });
    return label;
}

}  // namespace

void GameStartFlow::setLayoutSource(LayoutSource source) { seams().layouts = std::move(source); }
void GameStartFlow::setLayoutPicker(LayoutPicker picker) { seams().picker = std::move(picker); }
void GameStartFlow::setGuideProvider(GuideProvider provider) { seams().guide = std::move(provider); }
// The replacements are shared by the whole process, so one left set would carry over into whatever
// runs next.
void GameStartFlow::resetForTests() { seams() = Seams{}; }

// Asks for the name, scoring, switches and tags and gives them back, or nothing unless "Start" was
// pressed. The widgets write into a shared `state` as the user changes them, so the answers can be
// read after the dialog has gone.
Future<std::optional<MatchSetupAnswers>> GameStartFlow::promptMatchSetup(std::string suggestedName,
                                                                         std::optional<MatchSetupAnswers> previous,
                                                                         std::vector<std::string> initialTags,
                                                                         DetailsCallback details, GameServices services) {
    auto state = std::make_shared<MatchSetupAnswers>();
    PreferenceSource* settings = services.settings;
    // Without settings the scoring starts as normal.
    state->wtcScoring = settings ? settings->preferences().boolRx(Prefs::wtcScoring).value() : false;
    state->tags = GameScoreState::normalizeTags(initialTags);
    QString nameText = QString::fromStdString(suggestedName);
    // On a further round after a change request, the earlier answers replace the preference, the
    // initial tags and the suggested name, so the user corrects them instead of starting over.
    if (previous) {
        *state = *previous;
        nameText = QString::fromStdString(previous->name);
    }
    // Passes on the scoring and the three switches only; name, tags and public setting are not
    // reported while they are edited. Without a callback it does nothing.
    const auto report = [state, details] {
        if (details) details(state->wtcScoring, state->isEvent, state->playerBattleReady, state->opponentBattleReady);
    };
    // Reports the starting values at once, so a guest sees them before the host touches anything.
    report();
    std::vector<std::string> known;
    if (services.archive) known = services.archive->knownTags();

    MessageDialog* dialog = MessageDialog::open(QStringLiteral("New game"), QString(), {QStringLiteral("Cancel"), QStringLiteral("Start")});
    dialog->setObjectName(QStringLiteral("newGameDialog"));
    auto* body = new QWidget(dialog);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLineEdit(body);
    name->setObjectName(QStringLiteral("matchNameField"));
    name->setPlaceholderText(QString::fromStdString(suggestedName));
    name->setMaxLength(nameLimit);
    name->setText(nameText.left(nameLimit));
    column->addWidget(caption(QStringLiteral("Match name"), body));
    column->addWidget(name);
    auto* counter = new QLabel(body);
    counter->setObjectName(QStringLiteral("matchNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    TextStyle::apply(counter, 11);
    const auto count = [name, counter] { counter->setText(QStringLiteral("%1/%2").arg(name->text().size()).arg(nameLimit)); };
    count();
    QObject::connect(name, &QLineEdit::textChanged, counter, count);
    column->addWidget(counter);

    column->addWidget(caption(QStringLiteral("Scoring"), body));
    auto* chips = new QHBoxLayout();
    QPushButton* normal = setupChip(QStringLiteral("Normal"), body);
    QPushButton* wtc = setupChip(QStringLiteral("WTC"), body);
    chips->addWidget(normal);
    chips->addWidget(wtc);
    chips->addStretch(1);
    column->addLayout(chips);
    // The two chips are kept exclusive by drawing both from the one flag, not by a button group.
    const auto redrawChips = [state, normal, wtc] {
        styleChip(normal, !state->wtcScoring);
        styleChip(wtc, state->wtcScoring);
    };
    redrawChips();
    // A tap always reports, also on the chip already chosen.
    QObject::connect(normal, &QPushButton::clicked, dialog, [state, redrawChips, report] {
        state->wtcScoring = false;
        redrawChips();
        report();
    });
    QObject::connect(wtc, &QPushButton::clicked, dialog, [state, redrawChips, report] {
        state->wtcScoring = true;
        redrawChips();
        report();
    });

    // Ties a check box to one bool of the answers through a member pointer. The box is set before
    // the signal is connected, so its starting value causes no extra report. The inner lambda
    // copies what it needs, since it runs long after the locals captured by reference here are out
    // of reach.
    const auto addSwitch = [&](const QString& label, const QString& objectName, bool MatchSetupAnswers::*field) {
        auto* box = new QCheckBox(label, body);
        box->setObjectName(objectName);
        box->setChecked((*state).*field);
        QObject::connect(box, &QCheckBox::toggled, dialog, [state, field, report](bool on) {
            (*state).*field = on;
            report();
        });
        column->addWidget(box);
    };
    addSwitch(QStringLiteral("Event game"), QStringLiteral("eventGameSwitch"), &MatchSetupAnswers::isEvent);
    column->addWidget(caption(QStringLiteral("Battle Ready (+10 pts)"), body));
    addSwitch(QStringLiteral("You"), QStringLiteral("playerBattleReadySwitch"), &MatchSetupAnswers::playerBattleReady);
    addSwitch(QStringLiteral("Opponent"), QStringLiteral("opponentBattleReadySwitch"), &MatchSetupAnswers::opponentBattleReady);
    column->addWidget(caption(QStringLiteral("Tags"), body));
    column->addWidget(new TagEditor(state->tags, known, [state](const std::vector<std::string>& tags) { state->tags = tags; }, body));
    column->addWidget(new PublicMatchSwitch(state->isPublic, [state](bool on) { state->isPublic = on; }, body));

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    dialog->content()->addWidget(scroll);
    dialog->setMinimumWidth(380);
    // The form scrolls rather than run past the main window: at most the window's height, and
    // placed again over it now that the form has made the dialog taller than when it opened.
    if (QWidget* parent = dialog->parentWidget()) {
        QPointer<QWidget> owner(parent->window());
        QPointer<MessageDialog> shown(dialog);
        // Also run later from a timer, when the window or the dialog may already be gone, hence
        // the two guarded pointers.
        const auto place = [owner, shown] {
            if (!owner || !shown) return;
            const QRect frame = owner->geometry();
            // A window 900 high allows a form of 868; one 200 high would allow 168, so the floor
            // of 240 applies. The layout is activated before adjustSize() so that the new size
            // counts the form just added.
            shown->setMaximumHeight(std::max(240, frame.height() - 32));
            if (QLayout* layout = shown->layout()) layout->activate();
            shown->adjustSize();
            QRect placed = shown->geometry();
            placed.moveCenter(frame.center());
            // Centring could put the title above the window: with a window from 100 to 300 and a
            // form 240 high, the centred top is about 80 and is moved down to 116. The bottom may
            // then run past the window.
            placed.moveTop(std::max(frame.top() + 16, placed.top()));
            shown->setGeometry(placed);
        };
        place();
        // Again once the form's layout has settled on the next turn.
        QTimer::singleShot(0, dialog, place);
    }
    if (auto* start = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Start")))
        // The accent as far as it reads on the filled button it labels.
        AppTheme::styleWith(start, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::readable(AppColors::accentColor(), AppColors::primaryText()))); });
    // The name is read when "Start" is pressed, before the dialog goes.
    auto finalName = std::make_shared<QString>();
    // A shared copy follows each edit, because the field may be destroyed by the time the
    // coroutine resumes. The first value is copied by hand, since the text was set before this
    // connection.
    QObject::connect(name, &QLineEdit::textChanged, dialog, [finalName](const QString& t) { *finalName = t; });
    *finalName = name->text();
    name->setFocus();
    name->selectAll();

    const QString pressed = co_await dialog->result();
    // Cancel and closing the dialog by other means both count as no answer.
    if (pressed != QStringLiteral("Start")) co_return std::nullopt;
    MatchSetupAnswers answers = *state;
    const QString trimmed = finalName->trimmed();
    // A name of nothing but white space falls back to the suggestion, so the match is not left
    // without the name offered.
    answers.name = trimmed.isEmpty() ? suggestedName : trimmed.toStdString();
    co_return answers;
}

// Waits for the guest's verdict on the proposal: true to start, false for a requested change, and
// no value when the host cancels or the guest leaves. `host` is held by reference in the handlers,
// so it has to outlive the dialog.
Future<std::optional<bool>> GameStartFlow::awaitConfirm(LiveGameService& host, Json proposal) {
    const QString peer = peerName(host, QStringLiteral("your opponent"));
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Waiting for ") + peer + QStringLiteral(" to confirm"), QString(),
                                                {QStringLiteral("Cancel")}, false);
    dialog->setObjectName(QStringLiteral("awaitConfirmDialog"));
    auto* rows = new QWidget(dialog);
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    dialog->content()->addWidget(rows);
    auto* note = new QLabel(QStringLiteral("The game starts on both devices when they confirm."), dialog);
    note->setWordWrap(true);
    TextStyle::apply(note, 12);
    AppTheme::styleWith(note, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    dialog->content()->addWidget(note);
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    QPointer<MessageDialog> guard(dialog);
    // Runs again when the guest's name becomes known or changes, as the name appears in the title
    // and in the lines of the setup. It rebuilds all rows instead of updating them.
    const auto redraw = [guard, grid, rows, title, &host, proposal] {
        if (!guard) return;
        const QString name = peerName(host, QStringLiteral("your opponent"));
        if (title) title->setText(QStringLiteral("Waiting for ") + name + QStringLiteral(" to confirm"));
        guard->setWindowTitle(title ? title->text() : QString());
        // takeAt() hands over the layout item but leaves its widget with the parent, so both need
        // deleting or old labels would stay on the dialog.
        while (QLayoutItem* item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        int r = 0;
        for (const auto& [label, value] : LiveSetup::lines(proposal, false, peerName(host, QStringLiteral("Your opponent")).toStdString())) {
            auto* l = new QLabel(QString::fromStdString(label), rows);
            auto* v = new QLabel(QString::fromStdString(value), rows);
            v->setObjectName(QStringLiteral("setupValue:") + QString::fromStdString(label));
            TextStyle::apply(l, 13);
            TextStyle::apply(v, 14, QFont::DemiBold);
            grid->addWidget(l, r, 0);
            grid->addWidget(v, r, 1);
            ++r;
        }
    };
    redraw();

    auto answer = std::make_shared<std::optional<bool>>();
    auto closed = std::make_shared<bool>(false);
    // The first outcome wins and later ones are ignored. The answer is stored before done(),
    // because ending the dialog lets the coroutine go on and read it.
    const auto close = [guard, answer, closed](std::optional<bool> value) {
        if (*closed || !guard) return;
        *closed = true;
        *answer = value;
        static_cast<QDialog*>(guard.data())->done(QDialog::Accepted);
    };
    // A guest who leaves can change both guestJoined and link. The test of `closed` comes before
    // the message so that it is shown only once.
    const auto gone = [close, closed] {
        if (*closed) return;
        AppSnackbar::show(QStringLiteral("Opponent left"), QStringLiteral("Your opponent left before the game started."));
        close(std::nullopt);
    };
    // The dialog is the context of these connections, so they end with it. A change of lobbyAnswer
    // back to empty is not an answer and is passed over.
    QObject::connect(&host.lobbyAnswer, &RxValueCellBase::changed, dialog, [&host, close] {
        if (host.lobbyAnswer.value()) close(*host.lobbyAnswer.value());
    });
    QObject::connect(&host.guestJoined, &RxValueCellBase::changed, dialog, [&host, gone] {
        if (!host.guestJoined.value()) gone();
    });
    QObject::connect(&host.link, &RxValueCellBase::changed, dialog, [&host, gone] {
        if (!host.link.value()) gone();
    });
    QObject::connect(&host.peerUsername, &RxValueCellBase::changed, dialog, redraw);
    // The signals report only later changes. This check on the next turn of the event loop catches
    // a guest who was already gone before they were connected.
    QTimer::singleShot(0, dialog, [&host, gone] {
        if (!(host.guestJoined.value() && host.link.value())) gone();
    });
    const QString pressed = co_await dialog->result();
    // Marks the wait as finished so that a late signal cannot report a departure. The answer is
    // still empty, which the caller takes as cancelled.
    if (pressed == QStringLiteral("Cancel")) *closed = true;
    co_return *answer;
}

// Returns true when a game was started or resumed, and false when it was refused or cancelled or
// when the controller or the list is missing.
Future<bool> GameStartFlow::run(QWidget* contextWidget, std::shared_ptr<const ArmyList> list, const OpponentListStore& store,
                                bool navigateToTracking, GameServices services) {
    // The screen that started the flow may be closed during any of the waits below, so it is
    // followed by a guarded pointer.
    QPointer<QWidget> context(contextWidget);
    GameTrackingController* controller = services.controller;
    if (!controller || !list) co_return false;
    // The store belongs to the caller and is read only here, before the first wait; everything
    // later uses this copy.
    Opponent opponent{store.list,        store.faction,       store.detachments, store.disposition,
                      store.ownerUserId, store.ownerUsername, store.computeKey(), store.computeLabel()};
    const std::string listId = list->id;
    LiveGameService* live = services.live;
    // Null unless this device hosts a lobby. Each later step uses this pointer to decide whether
    // to send its setup to the guest.
    LiveGameService* lobbyHost = live && live->isLobbyHost() ? live : nullptr;

    // A failed navigation is logged and goes no further, because the game is already running at
    // that point and the flow still reports success.
    const auto navigate = [navigateToTracking] {
        if (!navigateToTracking) return;
        if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>()) shell->setIndex(2);
        try {
            (void)NavigationService::offAllNamed(QStringLiteral("/game-tracking"), {}, 3);
        } catch (const std::exception& e) {
            Log::error(std::string("GameStartFlow: could not open game tracking: ") + e.what());
        }
    };

    // Resume.
    if (controller->game() && controller->matches(listId, opponent.key)) {
        navigate();
        co_return true;
    }
    // Live guard.
    if (controller->hasActiveGame() && live && live->isLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"), QStringLiteral("End or leave your live game before starting another one."));
        co_return false;
    }
    // Replace the game in progress: recorded before anything else, whatever follows.
    if (controller->hasActiveGame()) {
        MessageDialog* ask = MessageDialog::open(
            QStringLiteral("Game in progress"),
            QStringLiteral("Another game is already in progress. End it (it will be saved to your match history) and start a new one?"),
            {QStringLiteral("Cancel"), QStringLiteral("End & start new")});
        ask->setObjectName(QStringLiteral("replaceGameDialog"));
        if (auto* end = ask->findChild<QPushButton*>(QStringLiteral("dialogButton:End & start new")))
            followWarning(end, QColor(0xFF, 0x98, 0x00));
        const QString answer = co_await ask->result();
        // Refusing leaves the running game untouched. After a yes it is ended for good, and
        // cancelling a later step does not bring it back.
        if (answer != QStringLiteral("End & start new")) co_return false;
        // Archived before endGame(), while the controller still holds the score. Without an
        // archive the old game ends unrecorded.
        if (const GameScoreState* old = controller->game(); old && services.archive)
            services.archive->addGame(*old, QDateTime::currentDateTime());
        co_await controller->endGame();
    }

    // Names and tags.
    std::string opponentName = "Opponent";
    // The best name known is used: the owner's user name, then the list's name, then the faction,
    // then "Opponent". A list "Iron Wall" against an opponent known only by the faction "Orks"
    // suggests "Iron Wall vs Orks".
    if (!opponent.ownerUsername.empty()) opponentName = opponent.ownerUsername;
    else if (opponent.list && !opponent.list->name.empty()) opponentName = opponent.list->name;
    else if (!opponent.faction.empty()) opponentName = opponent.faction;
    const std::string playerName = list->name.empty() ? "You" : list->name;
    const std::string suggestedName = playerName + " vs " + opponentName;
    std::vector<std::string> initialTags;
    // Tagging the match with the opponent's user name is only a suggestion, which the user can
    // edit in the dialog.
    if (!opponent.ownerUsername.empty()) initialTags.push_back(opponent.ownerUsername);

    std::optional<std::string> layoutBase;
    std::optional<std::string> layoutLetter;
    // Shared because the picker keeps a callback that writes to it, and that callback may be
    // copied.
    auto layoutRandom = std::make_shared<bool>(false);
    bool layoutStepShown = false;

    // Layout step.
    if (shown(context) && seams().picker) {
        const LayoutSource source = seams().layouts ? seams().layouts : LayoutSource(&registeredLayouts);
        const std::optional<std::string> theirs =
            opponent.list ? opponent.list->disposition : nonEmpty(opponent.disposition);
        std::vector<LayoutImage> layouts = co_await source(list->disposition, theirs);
        // Checked again after the wait for the layouts, which may include a download. With none
        // available the step is passed over and the guide numbering starts at 1.
        if (!layouts.empty() && shown(context) && seams().picker) {
            if (lobbyHost) lobbyHost->sendSetup(LiveSetup::build("layout"));
            // Callback and answer named first: GCC 12 destroys a lambda temporary of a co_await
            // expression twice, which released `layoutRandom` early.
            std::function<void(bool)> onRandom = [layoutRandom](bool random) { *layoutRandom = random; };
            Future<std::optional<std::string>> picking =
                seams().picker(context, layouts, QStringLiteral("1. Determine Deployment"), onRandom);
            const std::optional<std::string> chosen = co_await picking;
            // Picking nothing does not cancel the flow; the game just goes on without a layout.
            if (chosen) {
                layoutBase = chosen;
                for (const LayoutImage& layout : layouts)
                    if (layout.baseImage == *chosen) layoutLetter = layout.letter;
            }
            // Set even when nothing was picked, since the user has seen step 1 either way and the
            // guide must go on from 2.
            layoutStepShown = true;
        }
    }
    // The random mark counts only together with a chosen layout. It is fixed here and used in all
    // the messages that follow.
    const bool random = layoutBase && *layoutRandom;

    // Guide step.
    PreferenceSource* settings = services.settings;
    // Without settings the guide is skipped, the same as when it is switched off.
    if (settings && settings->preferences().boolRx(Prefs::showGameSetupGuide).value() && shown(context)) {
        if (lobbyHost) lobbyHost->sendSetup(LiveSetup::build("guide", {.layoutLetter = layoutLetter, .layoutRandom = random}));
        const GuideProvider provider = seams().guide ? seams().guide : GuideProvider(&activeProvider);
        std::vector<RuleContainer> steps = co_await GameSetupGuide::loadSteps(provider());
        if (shown(context)) {
            // The picker was titled as step 1, so the guide then starts at 2. A list that failed
            // to load is empty, and show() returns at once.
            auto guideShown = GameSetupGuide::show(context, std::move(steps), layoutStepShown ? 2 : 1);
            co_await guideShown;
        }
    }

    // Adds the layout to the details for the guest. It refers to layoutLetter in this coroutine's
    // frame, so it must not be kept beyond run(); the letter no longer changes from here on.
    const auto liveSetup = [&layoutLetter, random](const std::string& step, bool wtc, bool isEvent, bool playerReady, bool opponentReady) {
        return LiveSetup::build(step, {.layoutLetter = layoutLetter, .layoutRandom = random, .detailsKnown = true, .wtcScoring = wtc,
                                       .isEvent = isEvent, .hostBattleReady = playerReady, .guestBattleReady = opponentReady});
    };

    std::optional<MatchSetupAnswers> previous;
    MatchSetupAnswers answers;
    // Runs once without a lobby. As a host it repeats until the guest confirms, and the host can
    // leave by cancelling either dialog.
    while (true) {
        // Stays empty without a lobby, and the dialog's reports then go nowhere.
        DetailsCallback details;
        if (lobbyHost)
            details = [lobbyHost, liveSetup](bool wtc, bool isEvent, bool playerReady, bool opponentReady) {
                lobbyHost->sendSetup(liveSetup("details", wtc, isEvent, playerReady, opponentReady));
            };
        std::optional<MatchSetupAnswers> got = co_await promptMatchSetup(suggestedName, previous, initialTags, details, services);
        if (!got) co_return false;
        answers = *got;
        if (!lobbyHost) break;
        // One proposal is both sent to the guest and shown in the waiting dialog, so the two
        // devices describe the same setup.
        Json proposal = liveSetup("confirm", answers.wtcScoring, answers.isEvent, answers.playerBattleReady, answers.opponentBattleReady);
        lobbyHost->sendSetup(proposal);
        const std::optional<bool> confirmed = co_await awaitConfirm(*lobbyHost, proposal);
        // No value means cancelled or a guest who left, and nothing is started. This must be told
        // apart from a plain false, which leads to another round.
        if (!confirmed) co_return false;
        if (*confirmed) break;
        AppSnackbar::show(QStringLiteral("Change requested"),
                          peerName(*lobbyHost, QStringLiteral("Your opponent")) + QStringLiteral(" asked for a change to the setup."));
        // Gives the next round the refused answers as its starting point.
        previous = answers;
    }

    // Start.
    const bool advanced = settings && settings->preferences().boolRx(Prefs::advancedGameTracking).value();
    GameSetup setup;
    setup.isEvent = answers.isEvent;
    setup.isPublic = answers.isPublic;
    setup.wtcScoring = answers.wtcScoring;
    setup.tags = answers.tags;
    setup.name = answers.name;
    setup.layoutBaseImage = layoutBase.value_or("");
    setup.listId = listId;
    // The link is read again because it may have been lost since the lobby began. Without it the
    // match id is not set.
    if (lobbyHost && lobbyHost->link.value())
        setup.matchId = lobbyHost->link.value()->matchId;
    setup.opponentKey = opponent.key;
    setup.opponentUserId = opponent.ownerUserId;
    setup.opponentUsername = opponent.ownerUsername;
    setup.player.label = playerName;
    setup.player.faction = list->catalogue;
    // A list without a disposition is recorded with an empty text.
    setup.player.disposition = list->disposition.value_or("");
    setup.player.detachments = selectedDetachmentNames(*list);
    setup.player.battleReady = answers.playerBattleReady;
    if (advanced) setup.player.unitCounts = GameTrackingController::snapshotUnitCounts(list.get());
    setup.opponent.label = opponent.label;
    // The opponent's own list is preferred as the source of faction and detachments; without one,
    // the values noted in the store are used.
    setup.opponent.faction = opponent.list ? opponent.list->catalogue : opponent.faction;
    setup.opponent.disposition = opponent.disposition;
    setup.opponent.detachments = opponent.list ? selectedDetachmentNames(*opponent.list) : opponent.detachments;
    setup.opponent.battleReady = answers.opponentBattleReady;
    // Units can only be counted from a list, so an opponent known by faction alone has no counts.
    if (advanced && opponent.list) setup.opponent.unitCounts = GameTrackingController::snapshotUnitCounts(opponent.list.get());
    // The game is started before the screen is opened, so game tracking finds it already there.
    controller->startGame(setup);
    navigate();
    co_return true;
}

}  // namespace tallyhorn
