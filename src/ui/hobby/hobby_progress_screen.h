#pragma once

// Qt headers first (moc reads this header in C++17 mode).
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "core/hobby/hobby_progress.h"
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QScrollArea;

namespace tallyhorn {

class HobbyCollectionService;

// "Hobby Progress": the whole collection rolled up by faction, one card each with its donut,
// "Built+"/"Painted+" lines, army and unit notes and the units per stage; from a card a unit is
// edited, the faction reset or its progress shared. Rebuilt from the collection and pipeline.
class HobbyProgressScreen : public QWidget {
    Q_OBJECT
public:
    explicit HobbyProgressScreen(QWidget* parent = nullptr);
    ~HobbyProgressScreen() override;

    const std::vector<HobbyFactionGroup>& groups() const { return groups_; }
    // The card actions, by faction name (tests and the card's own buttons).
    QDialog* pickUnit(const QString& title, const std::vector<HobbyCollectionEntry>& entries, bool showCounts,
                      std::function<void(const HobbyCollectionEntry&)> chosen);
    void pickUnitToEdit(const HobbyFactionGroup& group);
    void editUnit(const HobbyCollectionEntry& entry);
    void pickUnitForNote(const HobbyFactionGroup& group);
    void editUnitNote(const HobbyCollectionEntry& entry);
    void editArmyNote(const HobbyFactionGroup& group);
    void confirmResetFaction(const HobbyFactionGroup& group);
    void showExportDialog(const HobbyFactionGroup& group);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* factionCard(const HobbyFactionGroup& group, QWidget* parent);
    QWidget* notesBlock(const HobbyFactionGroup& group, QWidget* parent);
    HobbyCollectionService* service() const;

    std::vector<HobbyFactionGroup> groups_;
    std::map<std::string, bool> expanded_;  // faction -> card open, kept while the screen lives
    QScrollArea* scroll_ = nullptr;
    bool wide_ = false;
    int stageObserver_ = 0;
};

void registerHobbyProgressScreen();

}  // namespace tallyhorn
