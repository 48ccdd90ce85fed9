#pragma once

// Qt headers first (moc reads this header in C++17 mode).
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/util/future.h"
#include "core/hobby/hobby_figures.h"
#include "core/hobby/hobby_list_export.h"
#include <memory>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class Page;

// "Hobby Summary": how far one saved list's models have come, per stage and untracked, with a
// donut, the "Built+" and "Painted+" lines and the share dialog; it follows the collection live.
class HobbySummaryScreen : public QWidget {
    Q_OBJECT
public:
    HobbySummaryScreen(QString listId, std::optional<QString> listName, QWidget* parent = nullptr);
    ~HobbySummaryScreen() override;

    bool loading() const { return loading_; }
    bool failed() const { return error_; }
    const std::shared_ptr<ArmyList>& list() const { return list_; }
    QToolButton* shareButton() const { return share_; }
    // The header card's "N models total", donut and cumulative lines.
    static QWidget* headerCard(const HobbyExportContent& content, std::int64_t totalModels, QWidget* parent);
    static std::vector<HobbyStageBreakdownSection> sections(const HobbyExportContent& content, std::int64_t totalModels);

private:
    Future<void> load();
    void rebuild();
    QString displayName() const;

    QString listId_;
    std::optional<QString> listName_;
    std::shared_ptr<ArmyList> list_;
    bool loading_ = true;
    bool error_ = false;
    Page* page_ = nullptr;
    QToolButton* share_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* subtitle_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void registerHobbySummaryScreen();

}  // namespace tallyhorn
