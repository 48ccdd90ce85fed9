#include "ui/widgets/dialog_fit.h"

#include "ui/base/app_root.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>

#include <algorithm>

namespace tallyhorn {
namespace {

int heightCap(const QWidget* dialog) {
    if (const QWidget* host = AppRoot::current(); host && host != dialog && host->isVisible()) return std::max(200, host->height() - 48);
    if (const QScreen* screen = dialog->screen()) return std::max(200, screen->availableGeometry().height() * 9 / 10);
    return 800;
}

int wantedHeight(const QWidget* content, int width) {
    const int hint = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return std::max({hint, content->minimumSizeHint().height(), content->minimumHeight()});
}

class DialogFitter : public QObject {
public:
    explicit DialogFitter(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
        setObjectName(QStringLiteral("dialogFitter"));
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog is this filter's parent; compared as an object, since it still sends events
        // while it is destroyed and is then no longer a dialog to cast to.
        if (watched == parent() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) schedule();
        return false;
    }

private:
    // One fit per event-loop turn, after the layout has settled.
    void schedule() {
        if (scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            // Twice: the first pass works from size hints, the second from the laid-out result.
            for (int pass = 0; pass < 2 && dialog_ && dialog_->isVisible(); ++pass) {
                const int height = fittedDialogHeight(dialog_);
                if (height <= dialog_->height()) break;
                dialog_->resize(dialog_->width(), height);
                if (QLayout* layout = dialog_->layout()) layout->activate();
            }
        });
    }

    QPointer<QDialog> dialog_;
    bool scheduled_ = false;
};

}  // namespace

int fittedDialogHeight(const QWidget* dialog) {
    QLayout* layout = dialog->layout();
    if (!layout) return dialog->height();
    layout->activate();
    const int width = dialog->width();
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    height = std::max(height, layout->totalMinimumSize().height());
    // A scroll area asks for a few lines at most; its content may want more. Children added to a
    // shown dialog are shown on a later turn, so only those hidden on purpose are left out.
    for (const QScrollArea* scroll : dialog->findChildren<QScrollArea*>()) {
        const QWidget* content = scroll->widget();
        if (!content || (scroll->isHidden() && scroll->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
        const int frame = scroll->frameWidth() * 2;
        const int wanted = wantedHeight(content, std::max(1, scroll->viewport()->width()));
        const int extra = wanted + frame - scroll->sizeHint().height();
        if (extra > 0) height += extra;
        // Laid out already: what the viewport still lacks.
        if (scroll->isVisible() && wanted > scroll->viewport()->height())
            height = std::max(height, dialog->height() + wanted - scroll->viewport()->height());
    }
    return std::min(height, heightCap(dialog));
}

void keepDialogFitted(QDialog* dialog) {
    if (dialog && !dialog->findChild<QObject*>(QStringLiteral("dialogFitter"), Qt::FindDirectChildrenOnly)) new DialogFitter(dialog);
}

}  // namespace tallyhorn
