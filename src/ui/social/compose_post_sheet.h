#pragma once

#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/roster/army_list_metadata.h"
#include "core/social/profile_records.h"

#include <QtCore/QPointer>
#include "ui/widgets/bottom_sheet.h"

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tallyhorn {

class PublicListIds;

// Where the sheet keeps the posted lists and their captions (the public-profile lists').
struct ComposePostStore {
    // Adds the list to the posted lists when missing, keeps the caption trimmed and saves both.
    std::function<Future<void>(QString listId, QString caption)> addPublicListWithCaption;
    // Changes the kept caption of a list in memory only.
    std::function<void(QString listId, QString caption)> setCaption;
    // The kept caption of a list, or none.
    std::function<std::optional<QString>(QString listId)> caption;

    static ComposePostStore of(PublicListIds& publicLists);
};

// The sheet's body: posts one of the user's lists with a caption, or, given a post that exists
// (a post id above 0), edits that post's caption. Publishing itself is the opener's `onPublish`.
class ComposePostSheetContent : public QWidget {
    Q_OBJECT
public:
    ComposePostSheetContent(ArmyListMetadata metadata, ComposePostStore store, QString initialCaption, std::function<void()> onPublish,
                            std::optional<PostFeedItem> postItem, std::function<void()> onUpdated, QWidget* parent = nullptr);
    ~ComposePostSheetContent() override;

    void setSheet(BottomSheet* sheet) { sheet_ = sheet; }
    bool editMode() const { return postItem_ && postItem_->postId > 0; }
    bool submitting() const { return submitting_; }
    QPlainTextEdit* captionField() const { return caption_; }
    QPushButton* submitButton() const { return submit_; }

    // The button: sends the caption (edit mode) or records the new post, then closes the sheet.
    Future<void> submit();

private:
    void showSubmitting();
    void close();

    ArmyListMetadata metadata_;
    ComposePostStore store_;
    std::function<void()> onPublish_;
    std::optional<PostFeedItem> postItem_;
    std::function<void()> onUpdated_;
    bool submitting_ = false;
    QPlainTextEdit* caption_ = nullptr;
    QPushButton* submit_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPointer<BottomSheet> sheet_;
};

// Opens the sheet for a list: its caption starts as the post's, else the one kept for the list,
// else empty. Returns the sheet at once.
BottomSheet* showComposePostSheet(ArmyListMetadata metadata, ComposePostStore store, std::function<void()> onPublish,
                                  std::optional<PostFeedItem> postItem = std::nullopt, std::function<void()> onUpdated = {});

}  // namespace tallyhorn
