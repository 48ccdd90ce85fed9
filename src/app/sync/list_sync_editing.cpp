/*
 * Answers a raised flag with a timed flash and an optional callback, using timers on the event
 * loop to put both flags back.
 */
#include "app/sync/list_sync_editing.h"

#include "app/base/rx_value_cell.h"

#include <QtCore/QTimer>

namespace tallyhorn {

QMetaObject::Connection flashWhenRaised(RxValueCell<bool>& flag, QObject* context, RxValueCell<bool>& flash,
                                        std::function<void()> onRaised) {
    RxValueCell<bool>* raised = &flag;
    RxValueCell<bool>* lit = &flash;
    return QObject::connect(raised, &RxValueCellBase::changed, context,
                            [raised, lit, context, onRaised = std::move(onRaised)] {
                                // Skips changes to false, so lowering the flag below starts no
                                // second flash.
                                if (!raised->value()) return;
                                lit->set(true);
                                // Destroying `context` cancels this timer. `flash` is held by bare
                                // pointer and must outlive it.
                                QTimer::singleShot(1000, context, [lit] {
                                    if (lit->value()) lit->set(false);
                                });
                                if (onRaised) onRaised();
                                // Tied to the flag itself, so it is lowered even if `context` is
                                // gone by then.
                                QTimer::singleShot(0, raised, [raised] { raised->set(false); });
                            });
}

}  // namespace tallyhorn
