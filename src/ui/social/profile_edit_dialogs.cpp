// The edit-profile sheet, the link dialog and the share-profile dialog of the own profile
// screen. They work on the screen's own fields, links and changed flag.

#include "ui/social/own_profile_screen.h"

#include "app/export/qr_png.h"
#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/profile_links.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/platform_service.h"
#include "ui/theme/text_style.h"
#include "ui/social/profile_links_row.h"
#include "ui/social/social_widgets.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Checked in applyLink() and in the links editor. The caption "Links (up to 5)" spells the number
// out, so it must change along with this.
constexpr int kMaxLinks = 5;
// Limits the dialog's input field and is applied again in applyLink(), which can be called with
// any text.
constexpr int kMaxLabelLength = 100;

// The colours are read when this is called, so the string is a snapshot of the theme at that
// moment.
QString fieldStyle() {
    return QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 8px 10px;")
        .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::cardBorder()));
}

// A labelled field of the sheet: the label above, the field below.
void addLabelled(QVBoxLayout* column, QWidget* parent, const QString& caption, QWidget* field) {
    column->addWidget(socialLabel(caption, 12, AppTheme::mutedTextOn(AppColors::modalBackground()), parent));
    field->setStyleSheet(fieldStyle());
    column->addWidget(field);
}

// The label may be empty: the sheet's save button is made without one and gets its text from
// refreshSave.
QPushButton* accentButton(const QString& label, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setCursor(Qt::PointingHandCursor);
    AppTheme::styleWith(b, [] {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; padding: 10px 16px; font-weight: 600; }")
            .arg(AppTheme::css(AppColors::accentColor()), AppTheme::css(AppTheme::readable(QColor(Qt::white), AppColors::accentColor(), 3.0)));
    });
    return b;
}

// The part of a username that may stand in a file name.
QString fileSafe(const QString& name) {
    // Replaces each character other than an ASCII letter, digit, underscore, dot or hyphen, so a
    // slash can't start a new directory. "Zoë K." becomes "Zo__K."; the length stays the same, and
    // different names may end up equal.
    QString out = name;
    for (QChar& c : out)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('.') && c != QLatin1Char('-')) c = QLatin1Char('_');
    return out;
}

}  // namespace

QString OwnProfileScreen::profileLink() const {
    const QString base = hooks_.shareBase ? hooks_.shareBase() : QStringLiteral("https://tallyhorn.app");
    // The username is the user's own text: encoded, it stays one path segment.
    return base + QStringLiteral("/p/") + QString::fromLatin1(QUrl::toPercentEncoding(username_->text().trimmed()));
}

// Returns false and leaves links_ untouched for an address without an http or https prefix, an
// index out of range, or an addition to a full list. The limit applies to additions only: with
// five links, index 4 is replaced, while index 5 and a missing index are both refused.
bool OwnProfileScreen::applyLink(const QString& url, const QString& label, std::optional<int> editIndex) {
    const QString address = url.trimmed();
    if (address.isEmpty() || !(address.startsWith(QStringLiteral("https://")) || address.startsWith(QStringLiteral("http://")))) return false;
    // The label is trimmed before it is cut, so leading spaces don't use up part of the 100
    // characters.
    ProfileLink link{toStdString(address), toStdString(label.trimmed().left(kMaxLabelLength))};
    if (editIndex && *editIndex >= 0 && *editIndex < static_cast<int>(links_.size()))
        links_[static_cast<std::size_t>(*editIndex)] = std::move(link);
    else if (!editIndex && links_.size() < kMaxLinks)
        links_.push_back(std::move(link));
    else
        return false;
    markDirty();
    rebuild();
    return true;
}

// Ignores an index out of range. The links after the removed one move down by one, so an index
// taken before the call may now mean another link; the editor has to be built again.
void OwnProfileScreen::removeLink(int index) {
    if (index < 0 || index >= static_cast<int>(links_.size())) return;
    links_.erase(links_.begin() + index);
    markDirty();
    rebuild();
}

// The sheet can go first because the edits live in the screen's own fields, from which publishing
// starts. Without changes this only closes the sheet, which is what a button reading "Done"
// promises.
void OwnProfileScreen::finishEditing() {
    if (editSheet_) editSheet_->dismiss();
    if (changed_) publish(true).detach();
}

// Builds a fresh block from links_ on each call and never updates an old one. Every row keeps its
// index by value, which holds only until the list changes, so whoever changes the list must call
// rebuildLinks to have the whole block replaced. An empty rebuildLinks is allowed.
QWidget* OwnProfileScreen::buildLinksEditor(QWidget* parent, std::function<void()> rebuildLinks) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("profileLinksEditor"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    column->addWidget(socialLabel(QStringLiteral("Links (up to 5)"), 14, AppColors::primaryText(), block, QFont::DemiBold));
    for (int i = 0; i < static_cast<int>(links_.size()); ++i) {
        const ProfileLink& link = links_[static_cast<std::size_t>(i)];
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        const LinkSiteLook look = linkSiteLook(detectSiteType(link.url), true);
        auto* icon = new QLabel(block);
        // A site without an icon keeps its empty label in the row.
        if (AppIcons::has(look.icon)) icon->setPixmap(AppIcons::pixmap(look.icon, look.colour, 18, block->devicePixelRatioF()));
        row->addWidget(icon);
        auto* open = new QPushButton(block);
        open->setObjectName(QStringLiteral("profileLinkEdit"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        // A link without a label shows its address. The button's text is cut with an ellipsis at
        // 320 pixels, and the tooltip keeps the full text.
        const QString shown = toQString(link.label.empty() ? link.url : link.label);
        open->setText(open->fontMetrics().elidedText(shown, Qt::ElideRight, 320));
        open->setToolTip(shown);
        AppTheme::styleWith(open, [] { return QStringLiteral("QPushButton { text-align: left; border: none; color: %1; }").arg(AppTheme::css(AppColors::primaryText())); });
        TextStyle::apply(open, 13);
        connect(open, &QPushButton::clicked, this, [this, i, rebuildLinks] { showAddLinkDialog(i, rebuildLinks); });
        row->addWidget(open, 1);
        auto* remove = new QToolButton(block);
        remove->setObjectName(QStringLiteral("profileLinkRemove"));
        remove->setToolTip(QStringLiteral("Remove link"));
        AppIcons::attach(remove, QStringLiteral("close"), [] { return AppColors::mutedText(); }, QStringLiteral("x"));
        connect(remove, &QToolButton::clicked, this, [this, i, rebuildLinks] {
            // The link must be gone before the redraw, which reads links_ to make the new rows.
            removeLink(i);
            if (rebuildLinks) rebuildLinks();
        });
        row->addWidget(remove);
        column->addLayout(row);
    }
    // At five links the button is left out altogether; removing one brings it back with the next
    // rebuild of the block.
    if (links_.size() < kMaxLinks) {
        auto* add = new QPushButton(QStringLiteral("Add link"), block);
        add->setObjectName(QStringLiteral("profileLinkAdd"));
        add->setFlat(true);
        add->setCursor(Qt::PointingHandCursor);
        if (AppIcons::has(QStringLiteral("plus"))) add->setIcon(AppIcons::icon(QStringLiteral("plus"), AppColors::accentColor()));
        AppTheme::styleWith(add, [] {
            return QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                .arg(AppTheme::css(AppTheme::accentTextOn(AppColors::modalBackground())));
        });
        TextStyle::apply(add, 13);
        connect(add, &QPushButton::clicked, this, [this, rebuildLinks] { showAddLinkDialog(std::nullopt, rebuildLinks); });
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    return block;
}

// Adds or edits, depending on whether editIndex names an existing link when the dialog opens; an
// index out of range gives a plain "Add link" dialog. The method returns while the dialog is still
// open, so the result arrives through the confirm button's handler, and links_ stays as it is if
// the user cancels.
void OwnProfileScreen::showAddLinkDialog(std::optional<int> editIndex, std::function<void()> rebuildLinks) {
    const bool editing = editIndex && *editIndex >= 0 && *editIndex < static_cast<int>(links_.size());
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("profileLinkDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(editing ? QStringLiteral("Edit link") : QStringLiteral("Add link"));
    AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())); });
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(8);
    auto* title = socialLabel(editing ? QStringLiteral("Edit link") : QStringLiteral("Add link"), 18, AppColors::primaryText(), dialog, QFont::DemiBold);
    title->setObjectName(QStringLiteral("profileLinkDialogTitle"));
    column->addWidget(title);
    auto* url = new QLineEdit(dialog);
    url->setObjectName(QStringLiteral("profileLinkUrl"));
    url->setPlaceholderText(QStringLiteral("https://"));
    url->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    addLabelled(column, dialog, QStringLiteral("URL"), url);
    auto* labelField = new QLineEdit(dialog);
    labelField->setObjectName(QStringLiteral("profileLinkLabelField"));
    labelField->setPlaceholderText(QStringLiteral("e.g. My YouTube"));
    labelField->setMaxLength(kMaxLabelLength);
    addLabelled(column, dialog, QStringLiteral("Label (optional)"), labelField);
    auto* counter = socialLabel(QStringLiteral("0/%1").arg(kMaxLabelLength), 11, AppTheme::mutedTextOn(AppColors::modalBackground()), dialog);
    counter->setAlignment(Qt::AlignRight);
    column->addWidget(counter);
    connect(labelField, &QLineEdit::textChanged, counter, [counter](const QString& t) { counter->setText(QStringLiteral("%1/%2").arg(t.size()).arg(kMaxLabelLength)); });
    // The fields are filled after the counter is connected, so the counter follows: the label "My
    // YouTube" turns "0/100" into "10/100".
    if (editing) {
        const ProfileLink& link = links_[static_cast<std::size_t>(*editIndex)];
        url->setText(toQString(link.url));
        labelField->setText(toQString(link.label));
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("profileLinkCancel"));
    cancel->setFlat(true);
    AppTheme::styleWith(cancel, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::modalBackground()))); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* confirm = accentButton(editing ? QStringLiteral("Save") : QStringLiteral("Add"), dialog);
    confirm->setObjectName(QStringLiteral("profileLinkConfirm"));
    // The dialog belongs to the window, not to this screen, and can outlive it. The guarded
    // pointer makes a late click on the confirm button do nothing.
    const QPointer<OwnProfileScreen> self(this);
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, url, labelField, editIndex, editing, rebuildLinks] {
        if (!self) return;
        // A refused address leaves the dialog open with the text as typed.
        if (!self->applyLink(url->text(), labelField->text(), editing ? editIndex : std::nullopt)) return;
        // The editor is redrawn only after applyLink() has changed the list. accept() comes last
        // because it closes the dialog, which deletes itself on closing.
        if (rebuildLinks) rebuildLinks();
        dialog->accept();
    });
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    dialog->setMinimumWidth(380);
    dialog->open();
}

// Builds the edit sheet from the screen's current state. Each keystroke goes straight to the
// screen, so there is no cancelling: the cross merely dismisses the sheet, while the button at the
// bottom goes through finishEditing() and publishes if something has changed.
void OwnProfileScreen::showEditProfileSheet() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("editProfileSheet"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(6);
    auto* head = new QHBoxLayout();
    head->addWidget(socialLabel(QStringLiteral("Edit profile"), 18, AppColors::primaryText(), inner, QFont::DemiBold), 1);
    auto* close = new QToolButton(inner);
    close->setObjectName(QStringLiteral("editProfileClose"));
    close->setToolTip(QStringLiteral("Close"));
    AppIcons::attach(close, QStringLiteral("close"), [] { return AppColors::primaryText(); }, QStringLiteral("x"));
    head->addWidget(close);
    column->addLayout(head);

    // The sheet's fields write through to the screen's, which hold the edits after it closes.
    auto* username = new QLineEdit(username_->text(), inner);
    username->setObjectName(QStringLiteral("editProfileUsername"));
    username->setPlaceholderText(QStringLiteral("Choose a unique handle"));
    // The username can be typed only while profile_ is empty; once there is a profile, the field
    // is shown but locked.
    username->setEnabled(!profile_.has_value());
    addLabelled(column, inner, QStringLiteral("Username"), username);
    auto* usernameError = socialLabel(toQString(usernameError_.value_or("")), 12, AppColors::errorText(), inner);
    usernameError->setObjectName(QStringLiteral("editProfileUsernameError"));
    usernameError->setVisible(usernameError_.has_value());
    column->addWidget(usernameError);
    // The screen's field is set first and usernameError_ read afterwards, so a message set in
    // response to the new text shows with the same keystroke.
    connect(username, &QLineEdit::textChanged, this, [this, usernameError](const QString& t) {
        username_->setText(t);
        usernameError->setText(toQString(usernameError_.value_or("")));
        usernameError->setVisible(usernameError_.has_value());
    });
    auto* displayName = new QLineEdit(displayName_->text(), inner);
    displayName->setObjectName(QStringLiteral("editProfileDisplayName"));
    displayName->setPlaceholderText(QStringLiteral("How you want to be shown"));
    addLabelled(column, inner, QStringLiteral("Display name"), displayName);
    connect(displayName, &QLineEdit::textChanged, displayName_, &QLineEdit::setText);
    auto* bio = new QPlainTextEdit(bio_->toPlainText(), inner);
    bio->setObjectName(QStringLiteral("editProfileBio"));
    bio->setPlaceholderText(QStringLiteral("Tell people about your lists and games"));
    // Room for three lines plus 24 pixels: with a line spacing of 16 the field is 72 high.
    bio->setFixedHeight(bio->fontMetrics().lineSpacing() * 3 + 24);
    addLabelled(column, inner, QStringLiteral("Bio"), bio);
    // setPlainText() signals a change and resets the cursor and undo history even for equal text,
    // so it is called only when the two texts differ.
    connect(bio, &QPlainTextEdit::textChanged, this, [this, bio] {
        if (bio_->toPlainText() != bio->toPlainText()) bio_->setPlainText(bio->toPlainText());
    });

    auto* linksHost = new QWidget(inner);
    auto* linksLayout = new QVBoxLayout(linksHost);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(linksHost);
    auto* save = accentButton(QString(), inner);
    save->setObjectName(QStringLiteral("editProfileSave"));
    // The label tells what a click will do, so this has to run after each step that may set
    // changed_.
    auto refreshSave = [this, save] { save->setText(changed_ ? QStringLiteral("Save") : QStringLiteral("Done")); };
    // The redraw runs again long after this method has returned, from the handlers of the rows it
    // creates. It therefore lives on the heap, where it can refer to itself.
    auto rebuildLinks = std::make_shared<std::function<void()>>();
    *rebuildLinks = [this, linksLayout, linksHost, rebuildLinks, refreshSave] {
        // The call may come from a button inside the block being removed, so the old widgets are
        // deleted later, once that button's handler has finished.
        while (QLayoutItem* item = linksLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        // The rows get only a weak reference, so they don't keep the closure alive. A link dialog
        // that is still open when the sheet has gone finds nothing to lock and skips the redraw.
        const std::weak_ptr<std::function<void()>> again = rebuildLinks;
        linksLayout->addWidget(buildLinksEditor(linksHost, [again] {
            if (auto f = again.lock()) (*f)();
        }));
        // Links have no text signal to react to, so the button turns from "Done" to "Save" here
        // after one was added, edited or removed.
        refreshSave();
    };
    (*rebuildLinks)();
    if (lastPublished_) column->addWidget(socialLabel(QStringLiteral("Last published: ") + toQString(*lastPublished_), 12, AppTheme::mutedTextOn(AppColors::modalBackground()), inner));
    column->addSpacing(8);
    refreshSave();
    // Qt calls slots in the order they were connected. These connections come after the ones that
    // write to the screen's fields, so changed_ is read once the edit has arrived there; moved
    // above them, the label would lag one keystroke behind.
    for (QObject* field : {static_cast<QObject*>(username), static_cast<QObject*>(displayName)})
        connect(static_cast<QLineEdit*>(field), &QLineEdit::textChanged, save, refreshSave);
    connect(bio, &QPlainTextEdit::textChanged, save, refreshSave);
    connect(save, &QPushButton::clicked, this, [this] { finishEditing(); });
    column->addWidget(save);
    column->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    // The closure that redraws the links holds itself; the sheet's end lets it go.
    connect(content, &QObject::destroyed, [rebuildLinks] { *rebuildLinks = nullptr; });
    // Opened only when the content is complete. The close button is connected afterwards because
    // its handler needs the sheet.
    editSheet_ = BottomSheet::open(content);
    connect(close, &QToolButton::clicked, editSheet_, [sheet = QPointer<BottomSheet>(editSheet_)] {
        if (sheet) sheet->dismiss();
    });
    // Wants the full height of the fields plus 8, but leaves 80 of the window free; the rest
    // scrolls. For fields 500 high, a window of 700 gives min(620, 508) = 508, and one of 480
    // gives min(400, 508) = 400.
    if (QWidget* top = editSheet_->window()) content->setMinimumHeight(std::min(top->height() - 80, inner->sizeHint().height() + 8));
}

// Renders the link as a QR image behind a busy dialog, saves it as a temporary file for sharing,
// then shows the result dialog. A failure at any step inside the try closes the busy dialog and
// ends in a message.
Future<void> OwnProfileScreen::showShareProfileDialog() {
    const QString username = username_->text().trimmed();
    // Without a name the link would end in a bare "/p/" and lead to no profile.
    if (username.isEmpty()) {
        AppSnackbar::show(QStringLiteral("Profile"), QStringLiteral("Set a username before sharing"), std::chrono::seconds(3));
        co_return;
    }
    auto* progress = new QDialog(window());
    progress->setObjectName(QStringLiteral("shareProfileProgress"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setModal(true);
    auto* progressLayout = new QVBoxLayout(progress);
    auto* spinner = socialBusyBar(progress);
    progressLayout->addWidget(spinner);
    progress->open();
    // The user can close the busy dialog while the image is being rendered, and it deletes itself
    // then. The guard turns null in that case, so the later close() calls are skipped.
    const QPointer<QDialog> progressGuard(progress);
    try {
        const QString link = profileLink();
        auto rendering = renderQrPng(link);
        // The method pauses here and the page may go away meanwhile, so the wait runs under the
        // page's lifetime guard before more members are used.
        const QByteArray png = co_await lifetime_.guard(rendering);
        // The name depends on the username alone: "ann" gives "qr_profile_ann.png" each time, so
        // sharing again writes over the earlier file instead of adding another.
        const QString file = existingTemporaryDirectory() + QStringLiteral("/qr_profile_") + fileSafe(username) + QStringLiteral(".png");
        writeBytesAtomic(file, png);
        if (progressGuard) progressGuard->close();

        auto* dialog = new QDialog(window());
        dialog->setObjectName(QStringLiteral("shareProfileDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::darkBackground())); });
        auto* column = new QVBoxLayout(dialog);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(12);
        column->addWidget(socialLabel(QStringLiteral("Share Profile"), 18, AppColors::primaryText(), dialog, QFont::DemiBold));
        auto* image = new QLabel(dialog);
        image->setObjectName(QStringLiteral("shareProfileQr"));
        QPixmap qr;
        // The picture comes from the bytes in memory, so it doesn't depend on the file, which
        // exists for the Share button.
        qr.loadFromData(png, "PNG");
        image->setPixmap(qr.scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        image->setFixedSize(220, 220);
        column->addWidget(image, 0, Qt::AlignHCenter);
        auto* box = new QFrame(dialog);
        box->setObjectName(QStringLiteral("shareProfileLinkBox"));
        AppTheme::styleWith(box, [] { return QStringLiteral("#shareProfileLinkBox { background: %1; border-radius: 4px; }").arg(AppTheme::css(AppColors::cardBackground())); });
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(10, 6, 6, 6);
        auto* linkText = socialLabel(QString(), 12, AppColors::primaryText(), box);
        linkText->setObjectName(QStringLiteral("shareProfileLink"));
        // Kept on one line and cut at 260 pixels. The tooltip and the copy button use the full
        // link.
        linkText->setWordWrap(false);
        linkText->setText(linkText->fontMetrics().elidedText(link, Qt::ElideRight, 260));
        linkText->setToolTip(link);
        boxRow->addWidget(linkText, 1);
        auto* copy = new QToolButton(box);
        copy->setObjectName(QStringLiteral("shareProfileCopy"));
        copy->setToolTip(QStringLiteral("Copy link"));
        AppIcons::attach(copy, QStringLiteral("content-copy"), [] { return AppColors::primaryText(); }, QStringLiteral("Copy"));
        copy->setIconSize(QSize(20, 20));
        // The link is captured by value because the coroutine, and its local variables with it,
        // has ended by the time the user clicks.
        connect(copy, &QToolButton::clicked, dialog, [link] {
            QGuiApplication::clipboard()->setText(link);
            AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Link copied to clipboard"), std::chrono::seconds(3));
        });
        boxRow->addWidget(copy);
        column->addWidget(box);
        auto* note = socialLabel(QStringLiteral("Anyone with this link can view your public profile"), 12, AppTheme::mutedTextOn(AppColors::darkBackground()), dialog);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* share = new QPushButton(QStringLiteral("Share"), dialog);
        share->setObjectName(QStringLiteral("shareProfileShare"));
        // Hands over the path of the file, which must therefore still exist at the click. Without
        // a registered PlatformService the click does nothing.
        connect(share, &QPushButton::clicked, dialog, [file] {
            if (PlatformService* platform = ServiceRegistry::shared().find<PlatformService>()) platform->shareFiles({file});
        });
        buttons->addWidget(share);
        auto* closeButton = new QPushButton(QStringLiteral("Close"), dialog);
        closeButton->setObjectName(QStringLiteral("shareProfileClose"));
        // The temporary file is removed here and not right after opening, since Share may need it
        // as long as the dialog is up.
        connect(closeButton, &QPushButton::clicked, dialog, [dialog, file] {
            QFile::remove(file);  // a failure to delete changes nothing for the user
            dialog->accept();
        });
        buttons->addWidget(closeButton);
        column->addLayout(buttons);
        dialog->setMinimumWidth(340);
        dialog->open();
        co_return;
    } catch (...) {
        // Has to come first: with the page gone, there is no one left to show the error to.
        rethrowIfOwnerGone();
        // Describes the exception being handled, so it must be called inside this catch block; the
        // text serves both the log and the message.
        const std::string failure = describeCurrentError();
        Log::error("Share profile dialog error: " + failure);
        if (progressGuard) progressGuard->close();
        NavigationService::closeDialog();
        AppSnackbar::show(QStringLiteral("Share"), QStringLiteral("Failed to generate link: ") + toQString(failure), std::chrono::seconds(3));
    }
}

}  // namespace tallyhorn
