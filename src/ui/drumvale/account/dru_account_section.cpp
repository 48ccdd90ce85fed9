/*
 * Shows the state of an account link as one widget and lets the user connect, approve, relink or
 * end it. The service's cells hold the state: a click calls the service, a changed cell triggers
 * rebuild(), and rebuild() throws the old body away and builds a new one for the current status.
 * Nothing in a body is updated in place, so the builders read busy and status afresh. Unless the
 * options force it to show, the section hides itself when neither the link, the installed systems
 * nor the saved lists concern the user.
 */
#include "ui/drumvale/account/dru_account_section.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/base/service_registry.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_profiles.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Written as alpha, red, green, blue: red 244, green 67, blue 54. The QRgb constructor of QColor
// ignores the alpha byte, so the colour is opaque.
const QColor kDestructiveRed(0xFFF44336);

// Plain text format makes markup in the text appear literally. A caller that needs bold or other
// markup must switch the label's format itself, as linked() does.
QLabel* bodyText(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    TextStyle::apply(label, 14);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    return label;
}

// Starts from the body label, then applies the smaller size and the secondary colour. These calls
// must stay after bodyText(), which sets size 14 and the primary colour first.
QLabel* fineText(const QString& name, const QString& text, QWidget* parent) {
    auto* label = bodyText(name, text, parent);
    TextStyle::apply(label, 12);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))); });
    return label;
}

// An empty icon name, or one the icon set doesn't have, gives a button with text alone.
QPushButton* primaryButton(const QString& name, const QString& text, const QString& icon, bool enabled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!icon.isEmpty() && AppIcons::has(icon)) button->setIcon(AppIcons::icon(icon, AppTheme::onPrimaryButton()));
    button->setEnabled(enabled);
    return button;
}

// In the style sheet %1 is the ink for both text and border, and %2 replaces both when the button
// is disabled, so a busy section shows the whole outline muted.
QPushButton* outlinedButton(const QString& name, const QString& text, bool enabled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    const QString ink = AppTheme::css(AppColors::primaryText());
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 6px; "
                                         "padding: 5px 12px; } QPushButton:disabled { color: %2; border-color: %2; }")
                              .arg(ink, AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground()))));
    button->setEnabled(enabled);
    return button;
}

// The colour is chosen once here and captured by value, so the style callable doesn't depend on
// the destructive argument after this function returns.
QPushButton* textButton(const QString& name, const QString& text, bool destructive, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    const QColor colour = destructive ? kDestructiveRed : AppTheme::accentTextOn(AppColors::cardBackground());
    AppTheme::styleWith(button, [colour] { return QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }").arg(AppTheme::css(colour)); });
    return button;
}

// Returns the box and hands its layout back through the reference, so the caller can fill one
// while placing the other. The parent owns the box, and the box owns the layout.
QWidget* column(QWidget* parent, QVBoxLayout*& layout) {
    auto* box = new QWidget(parent);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return box;
}

// A button that keeps its natural width at the start of its row.
void addLeft(QVBoxLayout* layout, QWidget* widget) { layout->addWidget(widget, 0, Qt::AlignLeft); }

}  // namespace

// The list store is reached through the lifecycle object, so without a registered lifecycle the
// store pointer is null instead of being read through a null pointer.
DruAccountSection::Services DruAccountSection::Services::registered() {
    const ServiceRegistry& registry = ServiceRegistry::shared();
    ListLifecycle* lists = registry.find<ListLifecycle>();
    return {registry.find<GameDataService>(), lists ? &lists->listStore() : nullptr};
}

DruAccountSection::DruAccountSection(DruAccountService& service, Services services, Options options, QWidget* parent)
    : QWidget(parent), service_(&service), services_(services), options_(options) {
    setObjectName(QStringLiteral("druAccountSection"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // One slot serves the three cells because each of them affects what a body shows. With this
    // section as the context object, the connections end when it is destroyed.
    for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&service.status, &service.busy, &service.message})
        connect(cell, &RxValueCellBase::changed, this, &DruAccountSection::rebuild);
    // Without these services the section still works, but its visibility then rests on the link
    // status alone. With them, installing a game system or changing the lists can make a hidden
    // section appear.
    if (services_) {
        connect(&services_.gameData->gameSystems, &RxValueCellBase::changed, this, &DruAccountSection::rebuild);
        connect(&services_.store->armyListMetadata(), &RxValueCellBase::changed, this, &DruAccountSection::rebuild);
    }
    // The first build has to be called directly, since the connections above run only on a later
    // change.
    rebuild();
}

bool DruAccountSection::isDru(const std::string& gameSystemId) { return GameProfiles::forSystemId(gameSystemId).isDrumvale(); }

// The cheapest test comes first: a pending or finished link is enough by itself. Otherwise one
// matching installed system or one matching list decides. Lists with an empty system id are
// skipped, so an unlinked user with no systems and a single list without an id gets false.
bool DruAccountSection::concernsUser(const DruLinkStatus& status, const QStringList& installedSystems,
                                     const std::vector<ArmyListMetadata>& lists) {
    if (!std::holds_alternative<DruUnlinked>(status)) return true;
    for (const QString& id : installedSystems)
        if (isDru(id.toStdString())) return true;
    for (const ArmyListMetadata& list : lists)
        if (!list.gameSystemId.empty() && isDru(list.gameSystemId)) return true;
    return false;
}

void DruAccountSection::rebuild() {
    // The old body is hidden at once so that it isn't seen beside the new one, but deleted later:
    // a rebuild can be set off by a click on a button inside that body, and deleting the button
    // during its own signal would crash.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    const DruLinkStatus& status = service_->status.value();
    if (!options_.always) {
        const QStringList installed = services_ ? services_.gameData->gameSystems.value() : QStringList();
        // A named empty list, so that the reference below has something to bind to that lives as
        // long as it does.
        const std::vector<ArmyListMetadata> none;
        const std::vector<ArmyListMetadata>& lists = services_ ? services_.store->armyListMetadata().value() : none;
        if (!concernsUser(status, installed, lists)) {
            setVisible(false);
            return;
        }
    }
    // Undoes the hiding done by an earlier rebuild, for example once a first matching list has
    // been added.
    setVisible(true);
    QVBoxLayout* inner = nullptr;
    body_ = column(this, inner);
    if (const auto* pending = std::get_if<DruLinking>(&status))
        inner->addWidget(linking(*pending, body_));
    else if (const auto* link = std::get_if<DruLinked>(&status))
        inner->addWidget(linked(*link, body_));
    else
        inner->addWidget(unlinked(body_));
    // The service's message goes below whichever body was built, so it shows in the linked,
    // linking and unlinked states alike. An empty message adds no label and leaves no gap.
    const std::string& message = service_->message.value();
    if (!message.empty()) inner->addWidget(fineText(QStringLiteral("druMessage"), QString::fromStdString(message), body_));
    layout_->addWidget(body_);
}

QWidget* DruAccountSection::unlinked(QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    QWidget* box = column(parent, layout);
    layout->addWidget(bodyText(QStringLiteral("druBody"),
                               QStringLiteral("Connect your Drumvale account to bring your match history into Tallyhorn and keep "
                                              "your forces and lists in step."),
                               box));
    layout->addWidget(fineText(QStringLiteral("druFine"),
                               QStringLiteral("Tallyhorn reads your matches, and makes your Drumvale lists into forces in the game "
                                              "and the other way round. It never sees your password and cannot change anything "
                                              "else in your account."),
                               box));
    // While the service is busy the button is disabled and its text changes, which prevents a
    // second connect. The change of busy rebuilds the section and so restores the button.
    const bool busy = service_->busy.value();
    auto* connectButton = primaryButton(QStringLiteral("druConnect"), busy ? QStringLiteral("Connecting...") : QStringLiteral("Connect"),
                                        QString(), !busy, box);
    // The click handler captures the service pointer and not the section. The detached task runs
    // on without being awaited here, and its outcome comes back through the service's cells. The
    // service must outlive the section.
    DruAccountService* service = service_;
    connect(connectButton, &QPushButton::clicked, this, [service] { service->connect().detach(); });
    addLeft(layout, connectButton);
    return box;
}

QWidget* DruAccountSection::linking(const DruLinking& pending, QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    QWidget* box = column(parent, layout);
    layout->addWidget(bodyText(QStringLiteral("druBody"), QStringLiteral("Approve the link in Drumvale."), box));

    auto* codeRow = new QHBoxLayout();
    codeRow->setSpacing(8);
    // The code is copied out of the pending state, because the click handler below runs later,
    // when that state may have been replaced.
    const QString code = QString::fromStdString(pending.userCode);
    auto* codeLabel = new QLabel(code, box);
    codeLabel->setObjectName(QStringLiteral("druCode"));
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont codeFont = TextStyle::font(26, QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    codeLabel->setFont(codeFont);
    AppTheme::styleWith(codeLabel, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    codeRow->addWidget(codeLabel);
    auto* copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("druCopyCode"));
    copy->setToolTip(QStringLiteral("Copy code"));
    copy->setAccessibleName(QStringLiteral("Copy code"));
    AppIcons::attach(copy, QStringLiteral("content-copy"), [] { return AppTheme::accentTextOn(AppColors::cardBackground()); },
                     QStringLiteral("\u2398"));
    // The code is copied to the clipboard first, whether or not the section can be seen; the
    // notice needs a section that still exists and is visible.
    const QPointer<DruAccountSection> self(this);
    connect(copy, &QToolButton::clicked, this, [self, code] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
        if (self && self->isVisible()) AppSnackbar::show(QStringLiteral("Code copied"), QString(), 2s);
    });
    codeRow->addWidget(copy);
    codeRow->addStretch(1);
    layout->addLayout(codeRow);

    auto* openButton = primaryButton(QStringLiteral("druOpenDrumvale"), QStringLiteral("Open Drumvale"), QStringLiteral("open-in-new"),
                                     true, box);
    // Copied for the same reason as the code. The address is checked in open() at the click, not
    // here.
    const QString address = QString::fromStdString(pending.approvalUrl);
    connect(openButton, &QPushButton::clicked, this, [this, address] { open(address); });
    addLeft(layout, openButton);
    layout->addWidget(fineText(QStringLiteral("druSteamHint"),
                               QStringLiteral("Playing on Steam only? In the game, open Account, choose Link an App, and type this code."),
                               box));

    auto* waitRow = new QHBoxLayout();
    waitRow->setSpacing(8);
    auto* spinner = new QProgressBar(box);
    spinner->setObjectName(QStringLiteral("druWaiting"));
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar without a percentage, as
    // the wait has no measurable progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    waitRow->addWidget(spinner, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the text the spare width and pushes Cancel to the end of the row. The
    // ten minutes are fixed text; no timer runs in this widget.
    waitRow->addWidget(fineText(QStringLiteral("druWaitingText"), QStringLiteral("Waiting for approval. The code lasts ten minutes."), box), 1);
    auto* cancel = textButton(QStringLiteral("druCancel"), QStringLiteral("Cancel"), false, box);
    DruAccountService* service = service_;
    connect(cancel, &QPushButton::clicked, this, [service] { service->cancel(); });
    waitRow->addWidget(cancel);
    layout->addLayout(waitRow);
    return box;
}

QWidget* DruAccountSection::linked(const DruLinked& link, QWidget* parent) {
    QVBoxLayout* layout = nullptr;
    QWidget* box = column(parent, layout);
    // The name is put into rich text, so it is escaped first; a name containing an ampersand or
    // angle bracket then shows as typed and can't alter the label's markup. An empty name falls
    // back to a neutral wording without bold.
    const QString name = link.username.empty() ? QStringLiteral("your account")
                                               : QStringLiteral("<b>%1</b>").arg(QString::fromStdString(link.username).toHtmlEscaped());
    auto* body = bodyText(QStringLiteral("druBody"), QString(), box);
    // bodyText() made a plain text label, which would print the bold tags literally, so the format
    // is switched before the text is set.
    body->setTextFormat(Qt::RichText);
    body->setText(QStringLiteral("Linked as %1.").arg(name));
    layout->addWidget(body);
    const bool busy = service_->busy.value();
    DruAccountService* service = service_;
    // A link with the right to write forces just gets an explanation. One without it gets the
    // relink button as well, while Disconnect below is offered in both cases.
    if (link.canWriteForces()) {
        layout->addWidget(fineText(QStringLiteral("druFine"),
                                   QStringLiteral("Your matches come into Tallyhorn, and your Drumvale lists and forces stay in step. "
                                                  "You can also end the link in Drumvale, under Account, Linked apps."),
                                   box));
    } else {
        layout->addWidget(fineText(QStringLiteral("druFine"),
                                   QStringLiteral("This link was made before lists and forces could sync. Link again to keep them in "
                                                  "step: you approve it once more in Drumvale."),
                                   box));
        auto* relink = primaryButton(QStringLiteral("druRelink"), QStringLiteral("Link again to sync forces"), QString(), !busy, box);
        connect(relink, &QPushButton::clicked, this, [service] { service->relink().detach(); });
        addLeft(layout, relink);
    }
    auto* disconnectButton = outlinedButton(QStringLiteral("druDisconnect"),
                                            busy ? QStringLiteral("Disconnecting...") : QStringLiteral("Disconnect"), !busy, box);
    connect(disconnectButton, &QPushButton::clicked, this, [this] { confirmDisconnect(); });
    addLeft(layout, disconnectButton);
    return box;
}

// Opens the approval page and reports failure in one place: a malformed address, a scheme other
// than http or https, and a refusal by the opener all leave opened false and lead to the same
// notice. That notice sends the user to the code, which still works without the page.
void DruAccountSection::open(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool opened = false;
    // Strict parsing marks a malformed address as invalid instead of repairing it, and the scheme
    // test keeps addresses such as file: from reaching the opener.
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        // The desktop opener is a local fallback for when the options supply none. It lives until
        // the end of this block, which covers both calls made through the reference.
        DesktopLinkOpener desktop;
        LinkOpener& opener = options_.opener ? *options_.opener : static_cast<LinkOpener&>(desktop);
        opened = opener.canLaunch(url) && opener.openExternal(url);
    }
    if (!opened && isVisible())
        AppSnackbar::show(QStringLiteral("Could not open the page. Type the code in Drumvale instead."), QString());
}

void DruAccountSection::confirmDisconnect() {
    MessageDialog* dialog = MessageDialog::open(
        QStringLiteral("End the link?"),
        QStringLiteral("This ends the link on every device. Your Drumvale account is not changed, and you can link again at any time."),
        {QStringLiteral("Cancel"), QStringLiteral("End link")});
    // The button is found by its object name, which ends in its label. If the label changes, this
    // name and the comparison below must change with it: a missed lookup loses just the red
    // colour, but a missed comparison would stop the link from being ended.
    if (auto* end = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:End link")))
        end->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; }").arg(AppTheme::css(kDestructiveRed)));
    DruAccountService* service = service_;
    // Captures the service and the result, not the section, so the answer still takes effect if
    // the section is gone by then. An error or an answer other than "End link" leaves the link as
    // it is.
    dialog->result().onFinished([service, answer = dialog->result()] {
        if (!answer.hasError() && answer.result() == QStringLiteral("End link")) service->disconnect().detach();
    });
}

}  // namespace tallyhorn
