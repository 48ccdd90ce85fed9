#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "core/games/match_record.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

// Names the result image of one opened match, so that its share action captures the picture
// that is on screen. Made by the opener, shared by the body and the share action.
struct MatchCaptureKey {
    QPointer<QWidget> boundary;  // the result image; empty until the body is built
};
using MatchCaptureKeyPtr = std::shared_ptr<MatchCaptureKey>;

// One finished match: its result image, then its notes and battle log when it has them. Wide:
// the image on the left and the sections beside it.
class MatchDetailBody : public QWidget {
    Q_OBJECT
public:
    MatchDetailBody(const MatchRecord& record, MatchCaptureKeyPtr captureKey, bool wide, QWidget* parent = nullptr);

    bool isWide() const { return wide_; }

private:
    bool wide_;
};

// The side-pane page of one match: follows the stored records and shows the body while the
// match exists, else the prompt "This match is no longer in your history.".
class MatchDetailPane : public QWidget {
    Q_OBJECT
public:
    MatchDetailPane(std::string recordId, MatchCaptureKeyPtr captureKey, QWidget* parent = nullptr);

    // The stored record with that id; nothing without a running store or such a record.
    static std::optional<MatchRecord> find(const std::string& id);
    // The body shown now (null while the prompt is shown).
    MatchDetailBody* body() const { return body_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    std::string recordId_;
    MatchCaptureKeyPtr captureKey_;
    QPointer<QWidget> content_;
    MatchDetailBody* body_ = nullptr;
    std::optional<MatchRecord> shown_;
    bool shownWide_ = false;
};

// The detail dialog of a match (a click outside does not close it); done when it closes.
Future<void> showMatchDetailDialog(QWidget* context, const MatchRecord& record);

// Captures the image under the key as PNG and copies it, or says "Export Failed".
void shareMatchImage(const MatchCaptureKeyPtr& captureKey, const MatchRecord& record, QWidget* context);

}  // namespace tallyhorn
