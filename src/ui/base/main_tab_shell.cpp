#include "ui/base/main_tab_shell.h"
#include "ui/theme/role_widgets.h"

#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/live_join_handoff.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/theme/painted_pixmap.h"
#include "ui/base/navigator.h"
#include "ui/base/search_shortcut_target.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <fmt/format.h>

#include <algorithm>

namespace tallyhorn {
namespace {

struct TabInfo {
    const char* label;
    const char* icon;   // the icon of the bundled set
    const char* glyph;  // drawn instead when the set is not bundled
    const char* root;
};
constexpr std::array<TabInfo, 5> kTabs = {{
    {"Horn", "hammer-wrench", "\u2692", "/build-root"},
    {"Reference", "book-open-variant", "\u2261", "/reference"},
    {"Play", "scoreboard-outline", "\u265F", "/match-history"},
    {"Profile", "account", "\u263A", "/own-profile"},
    {"Settings", "cog", "\u2699", "/settings"},
}};

// The tab's icon: muted when unselected, primary text when selected.
QIcon glyphIcon(const TabInfo& tab) {
    const QString name = QString::fromLatin1(tab.icon);
    if (AppIcons::has(name)) return AppIcons::toggleIcon(name, AppTheme::unselectedNavText(), AppColors::primaryText());
    const char* glyph = tab.glyph;
    QIcon icon;
    for (const auto& [state, colour] : {std::pair{QIcon::Off, AppTheme::unselectedNavText()}, std::pair{QIcon::On, AppColors::primaryText()}}) {
        QImage canvas = pixmapCanvas(QSize(48, 48));
        QPainter painter(&canvas);
        QFont font = painter.font();
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(canvas.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
        painter.end();
        const QPixmap pixmap = keptPixmap(canvas);
        icon.addPixmap(pixmap, QIcon::Normal, state);
        icon.addPixmap(pixmap, QIcon::Active, state);
    }
    return icon;
}

QToolButton* navButton(const TabInfo& tab, bool rail, QWidget* parent) {
    QToolButton* b = rail ? new RailTabButton(parent) : new NavTabButton(parent);
    b->setObjectName(QStringLiteral("%1Tab:%2").arg(rail ? "rail" : "bar", tab.label));
    b->setProperty("navItem", true);
    b->setProperty("rail", rail);
    b->setCheckable(true);
    b->setAutoExclusive(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setText(QString::fromUtf8(tab.label));
    b->setIcon(glyphIcon(tab));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    TextStyle::apply(b, 12);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The selected tab is checked and its label bold.
void markTab(QToolButton* b, bool selected) {
    b->setChecked(selected);
    TextStyle::apply(b, 12, selected ? QFont::DemiBold : QFont::Normal);
}

bool isTextInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

}  // namespace

MainTabShell::MainTabShell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainTabShell"));
    setFocusPolicy(Qt::StrongFocus);
    auto& registry = ServiceRegistry::shared();
    controller_ = registry.find<MainTabShellController>();
    if (!controller_) controller_ = &registry.put(std::make_shared<MainTabShellController>());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = makeRail();
    row->addWidget(rail_);
    railDivider_ = new QWidget(this);
    railDivider_->setObjectName(QStringLiteral("railDivider"));
    railDivider_->setAttribute(Qt::WA_StyledBackground);
    railDivider_->setFixedWidth(1);
    row->addWidget(railDivider_);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* stackHost = new QWidget(this);
    stackHost->setObjectName(QStringLiteral("tabStack"));
    stack_ = new QStackedLayout(stackHost);
    stack_->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        navigators_[static_cast<std::size_t>(i)] =
            new Navigator(i + 1, RouteTables::tableFor(i + 1), QString::fromUtf8(kTabs[static_cast<std::size_t>(i)].root), stackHost);
        stack_->addWidget(navigators_[static_cast<std::size_t>(i)]);
        controller_->setNavigator(i + 1, navigators_[static_cast<std::size_t>(i)]);
    }
    settingsPlaceholder_ = new QWidget(stackHost);
    settingsPlaceholder_->setObjectName(QStringLiteral("settingsPlaceholder"));
    stack_->addWidget(settingsPlaceholder_);
    column->addWidget(stackHost, 1);
    bar_ = makeBar();
    column->addWidget(bar_);
    row->addLayout(column, 1);

    connect(&controller_->currentIndex, &RxValueCellBase::changed, this, [this] { rebuild(); });
    sizeNavigation();
    // The labels follow the text scale; the rail and the bar make room for them.
    // Measured once the new fonts and the style sheet have reached the buttons.
    AppTheme::onRestyle(this, [this] {
        sizeNavigation();
        QTimer::singleShot(0, this, [this] { sizeNavigation(); });
    });
    rebuild();

    // Join codes staged by links; one staged before the shell existed is taken after the first
    // frame. Without the live-game service codes are never consumed here.
    if (RxValueCell<std::optional<QString>>* pending = LiveJoinHandoff::pendingJoinCode()) {
        joinWorker_ = connect(pending, &RxValueCellBase::changed, this, [this, pending] { consumeLiveJoin(pending->value()); });
        QTimer::singleShot(0, this, [this, pending = QPointer<RxValueCellBase>(pending)] {
            if (pending) consumeLiveJoin(static_cast<RxValueCell<std::optional<QString>>*>(pending.data())->value());
        });
    }
}

// The controller lives on; its navigator pointers clear themselves with the navigators.
MainTabShell::~MainTabShell() { disconnect(joinWorker_); }

void MainTabShell::consumeLiveJoin(const std::optional<QString>& code) {
    if (!code || !isVisible()) return;
    RxValueCell<std::optional<QString>>* pending = LiveJoinHandoff::pendingJoinCode();
    if (!pending) return;
    const QString taken = *code;
    pending->set(std::nullopt);
    if (const auto& join = LiveJoinHandoff::join()) join(taken, LiveJoinHandoff::liveGameList(), true);
}

QWidget* MainTabShell::makeRail() {
    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("navigationRail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(rail);
    layout->setContentsMargins(6, 12, 6, 12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->setSpacing(8);
    for (int i = 0; i < 5; ++i) {
        QToolButton* b = navButton(kTabs[static_cast<std::size_t>(i)], true, rail);
        connect(b, &QToolButton::clicked, this, [this, i, b] { selectTab(i, b); });
        railButtons_[static_cast<std::size_t>(i)] = b;
        layout->addWidget(b, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return rail;
}

void MainTabShell::sizeNavigation() {
    // Each item as large as its own icon, label and padding ask, at the current text scale.
    int width = 80;
    int height = 60;
    for (QToolButton* b : railButtons_) {
        b->setMinimumSize(0, 0);
        b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const QSize hint = b->sizeHint();
        // The label is bold while its tab is selected: room for that too, or it is cut then.
        // Measured in the font the tab is given at the current scale, not the button's present
        // one, which lags a scale change until the button is polished again.
        QFont bold = TextStyle::font(12, QFont::DemiBold);
        bold.setFamily(b->font().family());
        // The hint of a styled tool button can lag a font just given: the label is measured too,
        // with the sheet's border and padding (2 and 2 pixels a side) and a little air.
        const int boldText = QFontMetrics(bold).horizontalAdvance(b->text());
        width = std::max({width, hint.width(), boldText + 2 * (2 + 2) + 8});
        height = std::max(height, hint.height());
    }
    for (QToolButton* b : railButtons_) b->setFixedSize(width, height);
    rail_->setFixedWidth(width + 12);
    int barItem = 0;
    for (QToolButton* b : barButtons_)
        if (b) barItem = std::max(barItem, b->sizeHint().height());
    // The bar's own margins of 4 pixels above and below.
    bar_->setFixedHeight(std::max(64, barItem + 8));
}

QWidget* MainTabShell::makeBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = navButton(kTabs[static_cast<std::size_t>(i)], false, bar);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(b, &QToolButton::clicked, this, [this, i, b] { selectTab(i, b); });
        barButtons_[static_cast<std::size_t>(i)] = b;
        layout->addWidget(b);
    }
    return bar;
}

void MainTabShell::selectTab(int index, QToolButton* button) {
    controller_->setIndex(index);
    // A click on the selected tab toggles its button off while the selection stays.
    if (controller_->currentIndex.value() == index) button->setChecked(true);
}

void MainTabShell::rebuild() {
    wide_ = isWideLayout(this);
    controller_->wideLayout = wide_;
    const int index = controller_->currentIndex.value();
    int shown = index;
    if (!wide_) {
        settingsFlag_ = false;
        if (settingsNavigator_) {
            // Settings pages exist only while the layout stays wide.
            controller_->setNavigator(5, nullptr);
            stack_->removeWidget(settingsNavigator_);
            settingsNavigator_->deleteLater();
            settingsNavigator_ = nullptr;
            stack_->addWidget(settingsPlaceholder_);
        }
        if (index == 4) {
            shown = 0;
            QTimer::singleShot(0, this, [this] {
                if (!wide_ && controller_->currentIndex.value() == 4) controller_->currentIndex.set(0);
            });
        }
    } else {
        if (index == 4) settingsFlag_ = true;
        if (settingsFlag_ && !settingsNavigator_) {
            settingsNavigator_ = new Navigator(5, &RouteTables::buildHorn, QStringLiteral("/settings"), stack_->parentWidget());
            stack_->removeWidget(settingsPlaceholder_);
            stack_->addWidget(settingsNavigator_);
            controller_->setNavigator(5, settingsNavigator_);
        }
    }
    QWidget* target = shown < 4 ? static_cast<QWidget*>(navigators_[static_cast<std::size_t>(shown)])
                                : (settingsNavigator_ ? static_cast<QWidget*>(settingsNavigator_) : settingsPlaceholder_);
    stack_->setCurrentWidget(target);
    rail_->setVisible(wide_);
    railDivider_->setVisible(wide_);
    bar_->setVisible(!wide_);
    for (int i = 0; i < 5; ++i) markTab(railButtons_[static_cast<std::size_t>(i)], i == shown);
    for (int i = 0; i < 4; ++i) markTab(barButtons_[static_cast<std::size_t>(i)], i == shown);
}

void MainTabShell::changeEvent(QEvent* event) {
    // A palette switch restyles the application; the glyph icons follow it.
    if (event->type() == QEvent::StyleChange) {
        for (int i = 0; i < 5; ++i) railButtons_[static_cast<std::size_t>(i)]->setIcon(glyphIcon(kTabs[static_cast<std::size_t>(i)]));
        for (int i = 0; i < 4; ++i) barButtons_[static_cast<std::size_t>(i)]->setIcon(glyphIcon(kTabs[static_cast<std::size_t>(i)]));
    }
    // A text-size change reaches the shell as a font change without a restyle: the rail and the
    // bar are measured again once the buttons have their new fonts.
    if (event->type() == QEvent::FontChange)
        QTimer::singleShot(0, this, [this] { sizeNavigation(); });
    QWidget::changeEvent(event);
}

void MainTabShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isWideLayout(this) != wide_) rebuild();
}

void MainTabShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
    // The shortcut scope takes the focus when first shown.
    if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void MainTabShell::keyPressEvent(QKeyEvent* event) {
    if (onShellKey(event)) event->accept();
    else QWidget::keyPressEvent(event);
}

bool MainTabShell::onShellKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier) {
        if (key >= Qt::Key_1 && key <= Qt::Key_4) {
            controller_->setIndex(key - Qt::Key_1);
            return true;
        }
        if (key == Qt::Key_5 && wide_) {
            controller_->setIndex(4);
            return true;
        }
        if (key == Qt::Key_F) return SearchShortcutTarget::focusOn(controller_->currentNavigator());
        if (key == Qt::Key_Backslash) return PaneRouter::tryTogglePane(controller_->currentNavigator());
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && isTextInput(focused) && isAncestorOf(focused)) {
            focused->clearFocus();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (PaneRouter::tryPopPane(controller_->currentNavigator())) return true;
        // In the narrow layout the side pane's pages open full screen: Escape leaves them, and
        // every other page above a tab's first one, as the back action does.
        if (!wide_) {
            Navigator* nav = controller_->currentNavigator();
            AppRoot* root = AppRoot::current();
            const bool rootPage = root && root->rootNavigator() && root->rootNavigator()->canPop();
            if ((nav && nav->canPop()) || rootPage) {
                handleSystemBack();
                return true;
            }
        }
        return false;
    }
    if (mods == Qt::AltModifier && key == Qt::Key_Left) {
        handleSystemBack();
        return true;
    }
    return false;
}

void MainTabShell::handleSystemBack() {
    if (backGuard_) return;
    backGuard_ = true;
    // The guard is released on a later turn of the event loop, whatever happens here.
    struct Release {
        MainTabShell* shell;
        ~Release() {
            QTimer::singleShot(0, shell, [s = shell] { s->backGuard_ = false; });
        }
    } release{this};
    Log::debug("MainTabShell._handleSystemBack invoked");
    if (NavigationService::rosterViewLocked()) {
        AppSnackbar::plain(QStringLiteral("Screen Locked"), QStringLiteral("Unlock to navigate back."), std::chrono::seconds(1));
        return;
    }
    if (AppSnackbar::isActive()) {
        AppSnackbar::dismissAll();
        Log::debug("MainTabShell: drained snackbar");
        return;
    }
    if (AppRoot* root = AppRoot::current()) {
        if (root->closeTopModal()) {
            Log::debug("MainTabShell: popped root navigator");
            return;
        }
        if (root->rootNavigator() && root->rootNavigator()->canPop()) {
            root->rootNavigator()->pop();
            Log::debug("MainTabShell: popped root navigator");
            return;
        }
    }
    Navigator* nav = controller_->currentNavigator();
    if (PaneRouter::tryPopPane(nav)) {
        Log::debug("MainTabShell: popped side pane");
        return;
    }
    if (nav && nav->canPop()) {
        nav->pop();
        Log::debug(fmt::format("MainTabShell: popped nested navigator {}", nav->id()));
        return;
    }
    if (controller_->currentIndex.value() != 0) {
        controller_->currentIndex.set(0);
        Log::debug("MainTabShell: switched to Build tab");
    }
}

}  // namespace tallyhorn
