/*
 * Connects the freeze controls to the rules and the store. Texts come from ListFreezeService, and
 * a confirmed toggle goes through a replaceable process-wide handler that falls back to
 * ListFreezeStore. The dialog itself changes nothing: only the answer that matches the confirm
 * text starts the store, and the caller's callback runs after that store has succeeded. The badge
 * uses the same label text and hides itself when there is no stamp.
 */
#include "ui/library/freeze/list_freeze_dialog.h"

#include "app/lists/list_freeze_store.h"
#include "app/base/service_registry.h"
#include "core/structure/list_freezing.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"


namespace tallyhorn {
namespace {

// Built on first use and empty until a handler is set, which freezeHandler() reads as a request
// for the default.
ListFreezeDialog::FreezeHandler& handler() {
    static ListFreezeDialog::FreezeHandler h;
    return h;
}

}  // namespace

void ListFreezeDialog::setFreezeHandler(FreezeHandler h) { handler() = std::move(h); }

ListFreezeDialog::FreezeHandler ListFreezeDialog::freezeHandler() {
    if (handler()) return handler();
    return [](std::string id, bool frozen) { return ListFreezeStore::setFrozen(std::move(id), frozen); };
}

QString ListFreezeDialog::label(const std::optional<std::string>& frozenAt) {
    return QString::fromStdString(ListFreezeService::label(frozenAt));
}

QString ListFreezeDialog::bodyText(bool isFrozen, const QString& listName) {
    return QString::fromStdString(ListFreezeService::dialogTexts(isFrozen, listName.toStdString()).body);
}

MessageDialog* ListFreezeDialog::confirmToggle(bool isFrozen, const std::string& listId, const QString& listName,
                                               std::function<void()> onChanged) {
    const FreezeDialogTexts texts = ListFreezeService::dialogTexts(isFrozen, listName.toStdString());
    const QString confirm = QString::fromStdString(texts.confirm);
    MessageDialog* dialog = MessageDialog::open(QString::fromStdString(texts.title), QString::fromStdString(texts.body),
                                                {QString::fromStdString(texts.cancel), confirm});
    dialog->result().onFinished([result = dialog->result(), confirm, isFrozen, listId, onChanged] {
        // Buttons are told apart by their text, so the confirm text must differ from the cancel
        // text.
        if (result.result() != confirm) return;
        // The lambda captures nothing and takes its data as parameters by value, which the
        // coroutine frame keeps after this callback has returned.
        [](std::string id, bool frozen, std::function<void()> changed) -> Future<void> {
            try {
                // This local copy keeps the handler alive across the wait, even if another one is
                // installed meanwhile.
                ListFreezeDialog::FreezeHandler store = freezeHandler();
                Future<void> stored = store(id, frozen);
                co_await stored;
            } catch (const std::exception& e) {
                // Nothing was stored; the caller is not told of a change.
                Log::error(std::string("Failed to change the frozen state of list ") + id + ": " + e.what());
                co_return;
            }
            // Outside the try, so an exception from the callback is not logged as a failed store.
            if (changed) changed();
        }(listId, !isFrozen, onChanged).detach();
    });
    return dialog;
}

FrozenBadge::FrozenBadge(const std::optional<std::string>& frozenAt, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("frozenBadge"));
    AppTheme::styleWith(this, [] { return QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 2px 6px; }")
                      .arg(AppTheme::css(AppColors::chipBackground()), AppTheme::css(AppColors::darkText())); });
    TextStyle::apply(this, 11, QFont::DemiBold);
    setFrozenAt(frozenAt);
}

void FrozenBadge::setFrozenAt(const std::optional<std::string>& frozenAt) {
    // An empty stamp counts as not frozen, like an absent one.
    const bool frozen = frozenAt && !frozenAt->empty();
    setText(frozen ? ListFreezeDialog::label(frozenAt) : QString());
    setVisible(frozen);
}

}  // namespace tallyhorn
