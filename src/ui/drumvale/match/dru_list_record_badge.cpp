/*
 * Shows one list's match record as a small badge that takes no room when there is nothing to
 * count. The constructor subscribes to the record cell, then calls rebuild() for the first state;
 * each later change replaces the badge.
 */
#include "ui/drumvale/match/dru_list_record_badge.h"

#include "app/drumvale/match/dru_list_record_service.h"
#include "app/base/service_registry.h"
#include "ui/widgets/match_record_badge.h"

#include <QtWidgets/QHBoxLayout>

namespace tallyhorn {

DruListRecordBadge::DruListRecordBadge(std::string listId, QWidget* parent) : QWidget(parent), listId_(std::move(listId)) {
    setObjectName(QStringLiteral("druListRecordBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Without a registered service no connection is made, so a service that appears later is not
    // followed.
    if (auto* service = ServiceRegistry::shared().find<DruListRecordService>())
        connect(&service->records, &RxValueCellBase::changed, this, &DruListRecordBadge::rebuild);
    rebuild();
}

void DruListRecordBadge::rebuild() {
    delete badge_;
    badge_ = nullptr;
    auto* service = ServiceRegistry::shared().find<DruListRecordService>();
    // The conditional yields a temporary map, which the const reference keeps alive, so `it` and
    // `record` stay valid to the end of the function.
    const auto& records = service ? service->records.value() : std::map<std::string, DruRecord>{};
    const auto it = records.find(listId_);
    if (it == records.end() || it->second.games() == 0) {
        layout_->setContentsMargins(0, 0, 0, 0);
        setVisible(false);
        return;
    }
    const DruRecord& record = it->second;
    badge_ = new MatchRecordBadge(record.wins, record.losses, record.ties, QStringLiteral("T"), record.winRate(),
                                  QStringLiteral("Record in Drumvale matches with this list"), this);
    layout_->setContentsMargins(6, 0, 6, 0);
    layout_->addWidget(badge_);
    setVisible(true);
}

}  // namespace tallyhorn
