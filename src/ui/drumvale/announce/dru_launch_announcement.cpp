/*
 * Decides whether to open a one-time dialog, and builds that dialog. `maybeShow` goes through its
 * local checks first, then awaits the remote switch, and only then looks at the state of the
 * window, which may have changed during the wait. Two marks stop repeats: a flag for this process
 * and a stored one for the installation. `show` creates the dialog and returns without waiting for
 * it, so the user's choice comes back only through the `onAddGame` callback.
 */
#include "ui/drumvale/announce/dru_launch_announcement.h"

#include "app/account/account_session.h"
#include "app/settings/key_value_store.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/util/log.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/dialog_fit.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Shared by the whole process and cleared only by `resetForTests`.
bool tried = false;

// The three features, each in its own colour (the header's hexagons repeat them).
struct Feature {
    const char* icon;
    QRgb colour;
    const char* title;
    const char* text;
};
// One entry gives both a hexagon in the header and a row below it, in this order. The strings are
// read with `QString::fromLatin1`, so keep them to Latin-1: a UTF-8 dash or curly quote would come
// out as several wrong characters.
constexpr Feature kFeatures[] = {
    {"shield-outline", DruPalette::line, "Build your forces here", "The same horn you know, with every unit, upgrade and rule."},
    {"sync", DruPalette::amber, "Automatically synced to game", "Build your lists here, then take them into battle immediately."},
    {"trophy-outline", DruPalette::violet, "Match history, stats, and damage calculator",
     "Results, ratings and stats in the Play tab, and a damage calculator as always."},
};

// An unknown icon name leaves the label empty but still `size` pixels square, so the layout around
// it does not shift. The parent must not be null, because its pixel ratio decides the pixmap's
// resolution.
QLabel* iconLabel(QWidget* parent, const QString& name, QColor colour, int size) {
    auto* label = new QLabel(parent);
    if (AppIcons::has(name)) label->setPixmap(AppIcons::pixmap(name, colour, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

// Clears the process flag only. The stored seen mark stays, so a test that wants the dialog again
// must clear that key as well.
void DruLaunchAnnouncement::resetForTests() { tried = false; }

// Reads the remote switch. A missing session, a missing cloud client and a failed read all come
// back as false, so the caller needs no error handling for them.
Future<bool> DruLaunchAnnouncement::switchedOn() {
    AccountSession* cloud = ServiceRegistry::shared().find<AccountSession>();
    if (!cloud || !cloud->hasCloudClient()) co_return false;
    bool visible = false;
    try {
        auto reading = cloud->getIntegrationConfig("dru_announcement", "Drumvale announcement");
        visible = (co_await reading).visible;
    } catch (...) {
        visible = false;  // any doubt counts as off; a later start asks again
    }
    co_return visible;
}

// Both callbacks are taken by value because the coroutine suspends below: its frame then holds its
// own copies, where references could outlive what the caller passed.
Future<void> DruLaunchAnnouncement::maybeShow(std::function<bool()> canShow, std::function<void()> onAddGame) {
    // At most once per process, even when it ends early.
    if (tried) co_return;
    // Set ahead of the `co_await`, so a second call that arrives while the first still waits for
    // the switch returns instead of opening a second dialog.
    tried = true;
    try {
        // Without a cloud client the switch is off: nothing to read or mark this time.
        AccountSession* cloud = ServiceRegistry::shared().find<AccountSession>();
        if (!cloud || !cloud->hasCloudClient()) co_return;
        KeyValueStore& store = KeyValueStore::to();
        // Only the exact text "true" counts as seen; any other value goes on to the switch.
        if (store.getString(seenKey) == std::optional<std::string>("true")) co_return;
        auto asking = switchedOn();
        const bool on = co_await asking;
        // Leaves without writing the seen mark, so an installation that found the switch off can
        // still show the announcement in a later process.
        if (!on) co_return;
        // Asked after the wait and not before it, since the user may have moved on while the
        // switch was being read. An empty `canShow` counts as yes.
        if (canShow && !canShow()) co_return;
        // Without a current root there is nothing to ask, and the dialog opens without a parent.
        if (AppRoot* root = AppRoot::current(); root && (root->isDialogOpen() || root->isBottomSheetOpen())) co_return;
        // Marked before it opens, so it never shows twice whatever the user does with it.
        store.setString(seenKey, "true");
        Log::info("Drumvale announcement shown");
        show(std::move(onAddGame));
    } catch (...) {
        // A failure ends here as a log line and does not reach whoever awaits the future.
        // `std::current_exception` has a value only while the handler runs, so the type name must
        // be taken inside it.
        Log::warning("Drumvale announcement skipped: " + errorTypeName(std::current_exception()));
    }
}

// The dialog deletes itself when closed, so the returned pointer is good only until then; hold it
// in a `QPointer` if it must be kept. `open()` does not block, unlike `exec()`.
QDialog* DruLaunchAnnouncement::show(std::function<void()> onAddGame) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new DruAnnouncementDialog(std::move(onAddGame), root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (root) root->addModal(dialog, false);
    dialog->open();
    return dialog;
}

// Without a registered game data service this answers false, and the dialog then offers to add the
// system.
bool DruAnnouncementDialog::installed() {
    auto* gameData = ServiceRegistry::shared().find<GameDataLoading>();
    if (!gameData) return false;
    for (const QString& id : gameData->installedSystemNames())
        if (GameProfiles::forSystemId(id.toStdString()).isDrumvale()) return true;
    return false;
}

DruAnnouncementDialog::DruAnnouncementDialog(std::function<void()> onAddGame, QWidget* parent)
    : QDialog(parent), onAddGame_(std::move(onAddGame)) {
    setObjectName(QStringLiteral("druAnnouncement"));
    setWindowTitle(QStringLiteral("Drumvale is in Tallyhorn"));
    setModal(true);
    setMinimumWidth(340);
    setMaximumWidth(460);
    const QColor ink = QColor::fromRgba(DruPalette::ink);
    // The rules find their widgets by object name, so renaming a widget below without its rule
    // here silently drops its look. The four-argument `arg` fills the places in one pass: %1
    // panel, %2 onAmber, %3 amber, %4 mutedInk.
    setStyleSheet(QStringLiteral("QDialog#druAnnouncement { background: %1; }"
                                 "QWidget#druAnnouncementBody { background: transparent; }"
                                 "QFrame#druAnnouncementHeader { border-radius: 10px; background: qlineargradient(x1:0, y1:0, "
                                 "x2:1, y2:1, stop:0 #0F2230, stop:1 #060D14); }"
                                 "QFrame#druAnnouncementFeatureIcon { border-radius: 8px; background: #0F1A24; }"
                                 "QLabel#druAnnouncementNew { color: %2; background: %3; border-radius: 4px; padding: 1px 6px; }"
                                 "QPushButton#druAnnouncementAdd { background: %3; color: %2; border: none; border-radius: 6px; "
                                 "padding: 9px; }"
                                 "QPushButton#druAnnouncementNotNow { background: transparent; color: %4; border: none; padding: 8px; }")
                      .arg(AppTheme::css(QColor::fromRgba(DruPalette::panel)), AppTheme::css(QColor::fromRgba(DruPalette::onAmber)),
                           AppTheme::css(QColor::fromRgba(DruPalette::amber)), AppTheme::css(QColor::fromRgba(DruPalette::mutedInk))));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("druAnnouncementScroll"));
    // The body follows the viewport's width, so the wrapped labels grow taller and the content
    // scrolls vertically, buttons included.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#druAnnouncementScroll { border: none; background: transparent; }"));
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("druAnnouncementBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);

    auto* header = new QFrame(body);
    header->setObjectName(QStringLiteral("druAnnouncementHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 14, 16, 16);
    headerColumn->setSpacing(8);
    auto* hexes = new QHBoxLayout();
    hexes->setSpacing(6);
    for (const Feature& f : kFeatures) hexes->addWidget(iconLabel(header, QStringLiteral("hexagon"), QColor::fromRgba(f.colour), 22));
    hexes->addStretch(1);
    auto* fresh = new QLabel(QStringLiteral("NEW"), header);
    fresh->setObjectName(QStringLiteral("druAnnouncementNew"));
    DruType::micro(QColor::fromRgba(DruPalette::onAmber), 10, 700).applyTo(fresh);
    hexes->addWidget(fresh);
    headerColumn->addLayout(hexes);
    auto* title = new QLabel(QStringLiteral("Drumvale is in Tallyhorn"), header);
    title->setObjectName(QStringLiteral("druAnnouncementTitle"));
    title->setWordWrap(true);
    DruType::name(24, Qt::white, 800).applyTo(title);
    headerColumn->addWidget(title);
    auto* line = new QLabel(
        QStringLiteral("Our own list-building and hex tactics game. Build your force here, then take it into battle."), header);
    line->setObjectName(QStringLiteral("druAnnouncementLine"));
    line->setWordWrap(true);
    DruType::body(ink, 14).applyTo(line);
    headerColumn->addWidget(line);
    layout->addWidget(header);

    for (const Feature& f : kFeatures)
        layout->addWidget(feature(QString::fromLatin1(f.icon), QColor::fromRgba(f.colour), QString::fromLatin1(f.title),
                                  QString::fromLatin1(f.text)));

    // Decided once, while the dialog is built. When a system is installed `add_` stays null, so
    // users of `addButton()` must check it.
    if (!installed()) {
        add_ = new QPushButton(QStringLiteral("Add Drumvale"), body);
        add_->setObjectName(QStringLiteral("druAnnouncementAdd"));
        add_->setCursor(Qt::PointingHandCursor);
        DruType::name(15, QColor::fromRgba(DruPalette::onAmber), 700).applyTo(add_);
        add_->setDefault(true);
        connect(add_, &QPushButton::clicked, this, [this] {
            // Closed first, so the add dialog opens over the window and not over this one.
            std::function<void()> next = onAddGame_;
            // The callback was copied to a local first because `accept()` closes a dialog that
            // `show` has set to delete itself; from here on no member is used.
            accept();
            if (next) next();
        });
        layout->addWidget(add_);
    }
    notNow_ = new QPushButton(QStringLiteral("Not now"), body);
    notNow_->setObjectName(QStringLiteral("druAnnouncementNotNow"));
    notNow_->setCursor(Qt::PointingHandCursor);
    DruType::name(14, QColor::fromRgba(DruPalette::mutedInk), 600).applyTo(notNow_);
    connect(notNow_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(notNow_);

    // Set only now that the body has its layout: `QScrollArea` does not show a widget whose layout
    // is added afterwards.
    scroll->setWidget(body);
    // Otherwise the viewport fills itself with its palette colour and covers the dialog's panel
    // background.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    resize(440, 560);
    keepDialogFitted(this);
}

QWidget* DruAnnouncementDialog::feature(const QString& icon, QColor colour, const QString& title, const QString& text) {
    // Created under the dialog; adding the row to the body's layout in the constructor makes the
    // body its parent.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("druAnnouncementFeature"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* square = new QFrame(row);
    square->setObjectName(QStringLiteral("druAnnouncementFeatureIcon"));
    square->setFixedSize(40, 40);
    auto* squareLayout = new QHBoxLayout(square);
    // 40 pixels less 9 on either side leaves 22, exactly the icon's size; change the three numbers
    // together.
    squareLayout->setContentsMargins(9, 9, 9, 9);
    squareLayout->addWidget(iconLabel(square, icon, colour, 22));
    layout->addWidget(square, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setObjectName(QStringLiteral("druAnnouncementFeatureTitle"));
    heading->setWordWrap(true);
    DruType::name(15, QColor::fromRgba(DruPalette::ink), 700).applyTo(heading);
    column->addWidget(heading);
    auto* detail = new QLabel(text, row);
    detail->setObjectName(QStringLiteral("druAnnouncementFeatureText"));
    detail->setWordWrap(true);
    DruType::body(QColor::fromRgba(DruPalette::mutedInk), 13).applyTo(detail);
    column->addWidget(detail);
    layout->addLayout(column, 1);
    return row;
}

}  // namespace tallyhorn
