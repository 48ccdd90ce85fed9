/*
 * Builds the sheet for writing a post's caption and carries its submission through to the end. One
 * form serves two cases: publishing an army list as a new post, which goes through the store's
 * functions, and changing the caption of an existing post, which goes to the profile service and
 * then into the store. A click starts a coroutine that locks the button, waits for the request,
 * then either closes the sheet and runs the caller's callback or unlocks the button and shows the
 * error.
 */
#include "ui/social/compose_post_sheet.h"

#include "app/social/public_list_ids.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

constexpr int kCaptionLines = 4;

// Plain text format matters because list and game system names pass through here: markup
// characters in them appear as typed instead of being rendered.
QLabel* styled(const QString& text, double size, const QColor& colour, QWidget* parent, int weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent; border: none;"));
    return l;
}

}  // namespace

// The three functions capture the lists by reference, so the lists must outlive this store and its
// copies, including the one a running submission holds after the sheet is gone.
ComposePostStore ComposePostStore::of(PublicListIds& publicLists) {
    ComposePostStore store;
    store.addPublicListWithCaption = [&publicLists](QString listId, QString caption) {
        return publicLists.addWithCaption(std::move(listId), std::move(caption));
    };
    store.setCaption = [&publicLists](QString listId, QString caption) {
        // Indexing adds an entry for a list that has none and overwrites an existing one. The
        // write comes before refresh(), so whatever refresh() sets off sees the new caption.
        publicLists.captions.edit()[listId] = std::move(caption);
        publicLists.captions.refresh();
    };
    // Returns no value for a list without an entry, which differs from a caption stored as empty
    // text.
    store.caption = [&publicLists](QString listId) -> std::optional<QString> {
        const auto& captions = publicLists.captions.value();
        const auto it = captions.find(listId);
        if (it == captions.end()) return std::nullopt;
        return it->second;
    };
    return store;
}

// The arguments are moved into the members, so the body must read metadata_ and the other members,
// not the parameters. Only the initial caption is used directly; it goes into the text field and
// is not kept elsewhere.
ComposePostSheetContent::ComposePostSheetContent(ArmyListMetadata metadata, ComposePostStore store, QString initialCaption,
                                                 std::function<void()> onPublish, std::optional<PostFeedItem> postItem,
                                                 std::function<void()> onUpdated, QWidget* parent)
    : QWidget(parent),
      metadata_(std::move(metadata)),
      store_(std::move(store)),
      onPublish_(std::move(onPublish)),
      postItem_(std::move(postItem)),
      onUpdated_(std::move(onUpdated)) {
    setObjectName(QStringLiteral("composePostSheet"));
    auto* column = new QVBoxLayout(this);
    // The sheet sits above the window's bottom edge, so the button needs no keyboard allowance
    // on the desktop beyond the base padding.
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(14);

    auto* head = new QHBoxLayout();
    auto* title = styled(editMode() ? QStringLiteral("Edit post") : QStringLiteral("New post"), 18, AppColors::primaryText(), this, QFont::DemiBold);
    title->setObjectName(QStringLiteral("composeTitle"));
    head->addWidget(title, 1);
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("composeClose"));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(QStringLiteral("Close"));
    AppIcons::attach(closeButton, QStringLiteral("close"), [] { return AppColors::primaryText(); }, QStringLiteral("Close"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    head->addWidget(closeButton);
    column->addLayout(head);

    auto* listBox = new QFrame(this);
    listBox->setObjectName(QStringLiteral("composeListBox"));
    AppTheme::styleWith(listBox, [] {
        return QStringLiteral("#composeListBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::css(AppColors::secondaryCardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(14, 10, 14, 10);
    listColumn->setSpacing(2);
    auto* name = styled(toQString(metadata_.name), 15, AppColors::primaryText(), listBox, QFont::DemiBold);
    name->setObjectName(QStringLiteral("composeListName"));
    listColumn->addWidget(name);
    // For 2000 points this gives "2000 pts · " followed by the game system's name.
    auto* facts = styled(QString::number(metadata_.points) + QStringLiteral(" pts \u00B7 ") + toQString(metadata_.gameSystemName), 13,
                         AppTheme::secondaryTextOn(AppColors::secondaryCardBackground()), listBox);
    facts->setObjectName(QStringLiteral("composeListFacts"));
    listColumn->addWidget(facts);
    column->addWidget(listBox);

    caption_ = new QPlainTextEdit(this);
    caption_->setObjectName(QStringLiteral("composeCaption"));
    caption_->setPlaceholderText(QStringLiteral("Tell us about this list"));
    caption_->setPlainText(initialCaption);
    // Tab moves on to the next control instead of putting a tab character into the caption.
    caption_->setTabChangesFocus(true);
    TextStyle::apply(caption_, 14);
    AppTheme::styleWith(caption_, [] {
        return QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 6px; }")
            .arg(AppTheme::css(AppColors::secondaryCardBackground()), AppTheme::css(AppColors::primaryText()),
            AppTheme::css(AppColors::cardBorder()));
    });
    // Measured after the text style is applied, so the height follows the caption's own font. With
    // a line spacing of 17 the field is 17 * 4 + 24 = 92 pixels high; longer text scrolls inside
    // it.
    const QFontMetrics metrics(caption_->font());
    caption_->setFixedHeight(metrics.lineSpacing() * kCaptionLines + 24);
    column->addWidget(caption_);

    submit_ = new QPushButton(editMode() ? QStringLiteral("Update") : QStringLiteral("Post"), this);
    submit_->setObjectName(QStringLiteral("composeSubmit"));
    submit_->setDefault(true);
    submit_->setMinimumHeight(40);
    submit_->setCursor(Qt::PointingHandCursor);
    TextStyle::apply(submit_, 15, QFont::DemiBold);
    // The layout sits on the button itself, which places the spinner over the spot where the label
    // is drawn. showSubmitting() therefore blanks the label whenever the spinner is visible.
    auto* buttonRow = new QHBoxLayout(submit_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    spinner_ = new QProgressBar(submit_);
    spinner_->setObjectName(QStringLiteral("composeSubmitting"));
    // An empty range turns the bar into a busy indicator, as the request reports no progress.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 6);
    spinner_->hide();
    buttonRow->addWidget(spinner_, 0, Qt::AlignCenter);
    // Nothing waits for the result here, so submit() has to report its own failures.
    connect(submit_, &QPushButton::clicked, this, [this] { submit().detach(); });
    column->addWidget(submit_);
}

ComposePostSheetContent::~ComposePostSheetContent() = default;

// The sheet is handed over only after this content is built and opened; before that, closing does
// nothing.
void ComposePostSheetContent::close() {
    if (sheet_) sheet_->dismiss();
}

// Derives the button's state from submitting_ alone, so call it after each change of that flag.
void ComposePostSheetContent::showSubmitting() {
    submit_->setEnabled(!submitting_);
    submit_->setText(submitting_ ? QString() : (editMode() ? QStringLiteral("Update") : QStringLiteral("Post")));
    spinner_->setVisible(submitting_);
}

Future<void> ComposePostSheetContent::submit() {
    // The flag is set before the first wait, so a second click during a request ends here. After a
    // success it stays set, since the sheet is closing.
    if (submitting_) co_return;
    submitting_ = true;
    showSubmitting();
    const bool editing = editMode();
    // Read once before any waiting: the field stays editable during the request, and the text sent
    // must be the same text that is stored afterwards.
    const QString typed = caption_->toPlainText();
    const std::string postIdText = postItem_ ? std::to_string(postItem_->postId) : std::string("null");
    // Dismissing the sheet does not stop the request: the work below holds what it needs and
    // only touches the sheet while it is shown.
    const QPointer<ComposePostSheetContent> self(this);
    const std::function<void()> onPublish = onPublish_;
    const std::function<void()> onUpdated = onUpdated_;
    const ComposePostStore store = store_;
    const ArmyListMetadata metadata = metadata_;
    const std::optional<PostFeedItem> postItem = postItem_;
    std::exception_ptr failure;
    try {
        if (editing) {
            Log::info("Patch post caption: postId=" + postIdText);
            PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
            // Thrown inside the try so that a missing service ends like a failed request, with a
            // log line, an unlocked button and a message.
            if (!api) throw PublicProfileApiException(401, "Not authenticated");
            // Reads the post without a check, so editMode() may be true only when a post item is
            // set.
            auto patching = api->updatePostCaption(postItem->userId, postItem->postId, toStdString(typed));
            co_await patching;
            Log::info("Patch post caption success: postId=" + postIdText);
            // Done before the check on the sheet, so the local caption matches the accepted one
            // even if the sheet was dismissed meanwhile.
            if (store.setCaption) store.setCaption(toQString(metadata.id), typed);
            if (!self) co_return;
            self->close();
            // Runs from the local copy, so it does not depend on the sheet surviving close(). If
            // the sheet was already gone, the callback is skipped.
            if (onUpdated) onUpdated();
        } else {
            Log::info("New post: \"" + metadata.name + "\" id=" + metadata.id);
            // Calling an empty function would throw too, but this gives the user a readable
            // reason.
            if (!store.addPublicListWithCaption) throw std::runtime_error("The list store is not available");
            auto recording = store.addPublicListWithCaption(toQString(metadata.id), typed);
            co_await recording;
            if (!self) co_return;
            self->close();
            if (onPublish) onPublish();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the check on the sheet, so a failure after dismissal still leaves a trace,
    // though no message is shown.
    Log::error("Compose post " + std::string(editing ? "caption patch" : "publish") + " failed: postId=" + postIdText + " " + describeError(failure));
    if (!self) co_return;
    // The typed caption is left in the field, so the user can press the button again without
    // retyping it.
    self->submitting_ = false;
    self->showSubmitting();
    AppSnackbar::show(QStringLiteral("Error"), QStringLiteral("Failed to ") + (editing ? QStringLiteral("update") : QStringLiteral("create")) +
                                                   QStringLiteral(" post: ") + toQString(describeError(failure)));
}

BottomSheet* showComposePostSheet(ArmyListMetadata metadata, ComposePostStore store, std::function<void()> onPublish,
                                  std::optional<PostFeedItem> postItem, std::function<void()> onUpdated) {
    QString initial;
    // The post's own caption wins, even when it is empty text. Without one the store's caption for
    // this list is used, and failing that the field starts empty.
    if (postItem && postItem->caption)
        initial = toQString(*postItem->caption);
    else if (store.caption)
        initial = store.caption(toQString(metadata.id)).value_or(QString());
    // The initial caption had to be worked out above, because metadata, store and post item are
    // moved away here.
    auto* content = new ComposePostSheetContent(std::move(metadata), std::move(store), initial, std::move(onPublish), std::move(postItem),
                                                std::move(onUpdated));
    BottomSheet* sheet = BottomSheet::open(content);
    content->setSheet(sheet);
    content->captionField()->setFocus();
    return sheet;
}

}  // namespace tallyhorn
