/*
 * Builds a heading and a scrolling column of tiles from a list of invitations, all in the
 * constructor; nothing here adds or removes a tile afterwards, so a changed list needs a new
 * section. The buttons of a tile hand their own copy of the invitation to accept() or dismiss(),
 * which pass it on to the history service. The answer to an acceptance can arrive after the
 * section has been deleted, so its callback depends on the history screen and not on the section.
 */
#include "ui/games/match_invitation_section.h"

#include "app/games/match_history_service.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/games/match_history_format.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

QLabel* line(const QString& text, double size, int weight, const QColor& colour, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    // Names come from other players, so they are shown literally: "<b>Red</b>" appears as typed
    // instead of turning bold.
    label->setTextFormat(Qt::PlainText);
    TextStyle::apply(label, size, weight);
    AppTheme::followInk(label, colour, QStringLiteral(" background: transparent;"));
    label->setMinimumWidth(0);
    // With the width hint ignored and no minimum width, a long name cannot widen the section; the
    // label takes the width its layout has left.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// An absent name and an empty one count alike, so the line never ends after "From ".
QString MatchInvitationSection::senderLine(const MatchInvite& invite) {
    const bool named = invite.fromUsername && !invite.fromUsername->empty();
    return QStringLiteral("From ") + (named ? toQString(*invite.fromUsername) : QStringLiteral("Another player"));
}

// The service is a plain pointer that the section does not own: it must be null or outlive the
// section. The invitations are only read during construction, since the tiles copy what they need
// later.
MatchInvitationSection::MatchInvitationSection(MatchHistoryService* service, const std::vector<MatchInvite>& invites, QWidget* screen,
                                               QWidget* parent)
    : QWidget(parent), service_(service), screen_(screen) {
    setObjectName(QStringLiteral("matchInvitations"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 8, 12, 4);
    v->setSpacing(6);
    v->addWidget(line(QStringLiteral("Pending from opponents"), 12, QFont::Bold, AppColors::secondaryText(),
                      QStringLiteral("invitationsHeading")));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("invitationList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (std::size_t i = 0; i < invites.size(); ++i) rows->addWidget(tile(invites[i], static_cast<int>(i)));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("invitationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // As high as its tiles, at most 260.
    list->adjustSize();
    // A list that wants 150 gets 150; one that wants 400 gets 260 and scrolls.
    scroll->setFixedHeight(std::min(maxListHeight, list->sizeHint().height()));
    v->addWidget(scroll);
}

// The index only numbers the object name, so the first tile is "invitationTile0".
QWidget* MatchInvitationSection::tile(const MatchInvite& invite, int index) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("invitationTile%1").arg(index));
    // The rule is bound to the object name because QLabel is itself a QFrame: a bare QFrame rule
    // would also draw the border round the labels in the tile.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                             .arg(frame->objectName(), AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder())));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 8, 8);
    row->setSpacing(10);
    auto* icon = line(QStringLiteral("\u2709"), 18, QFont::Normal, AppColors::accentColor(), QStringLiteral("invitationIcon"));
    // Undoes the ignored width set by line(); otherwise the stretching text column could squeeze
    // the icon to nothing.
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(line(senderLine(invite), 13, QFont::Bold, AppColors::primaryText(), QStringLiteral("invitationFrom")));
    // Name and date are left out when missing, so a tile has one to three lines of text.
    if (!invite.name.empty())
        column->addWidget(line(toQString(invite.name), 13, QFont::Normal, AppColors::primaryText(), QStringLiteral("invitationName")));
    if (invite.completedAt)
        column->addWidget(line(matchDateText(*invite.completedAt), 11, QFont::Normal, AppColors::secondaryText(),
                               QStringLiteral("invitationDate")));
    row->addLayout(column, 1);
    auto* accept = new QPushButton(QStringLiteral("Accept"));
    accept->setObjectName(QStringLiteral("invitationAccept"));
    AppTheme::styleWith(accept, [] { return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 4px 12px; }")
                              .arg(AppTheme::css(AppColors::accentColor()), AppTheme::css(AppColors::primaryText())); });
    row->addWidget(accept);
    auto* dismiss = new QToolButton;
    dismiss->setObjectName(QStringLiteral("invitationDismiss"));
    dismiss->setText(QStringLiteral("\u2715"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setAutoRaise(true);
    row->addWidget(dismiss);
    // The invitation is captured by value because the reference belongs to the constructor's
    // caller and may be gone by the time of a click. The local button hides the method of the same
    // name, hence the explicit this.
    connect(accept, &QPushButton::clicked, this, [this, invite] { this->accept(invite); });
    connect(dismiss, &QToolButton::clicked, this, [this, invite] { this->dismiss(invite); });
    return frame;
}

void MatchInvitationSection::accept(const MatchInvite& invite) {
    // Without a service the click has no effect and shows no message.
    if (!service_) return;
    // A success rebuilds the lists (and deletes this section) before the answer arrives, so the
    // message hangs on the history screen still being there.
    QPointer<QWidget> screen = screen_;
    Future<bool> answer = service_->acceptInvite(invite);
    // The callback must not capture this, or touch a member, as the section may already be deleted
    // when it runs.
    answer.onFinished([answer, screen] {
        bool ok = false;
        try {
            ok = answer.result();
        } catch (const std::exception& e) {
            // The failure is only logged here; ok stays false, so it ends in the same message as
            // an answer of false.
            Log::warning(std::string("Accepting a match invitation failed: ") + e.what());
        }
        // Tested after the result has been read, so a failure reaches the log even when the screen
        // has gone.
        if (!screen) return;
        if (ok) AppSnackbar::show(QStringLiteral("Match added"), QStringLiteral("Match added to your history"));
        else AppSnackbar::show(QStringLiteral("Could not add match"), QStringLiteral("Please try again in a moment."));
    });
}

void MatchInvitationSection::dismiss(const MatchInvite& invite) {
    if (!service_) return;
    // Nothing is shown either way; a refused dismissal leaves the tile for another try.
    service_->dismissInvite(invite).detach();
}

}  // namespace tallyhorn
