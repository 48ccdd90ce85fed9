#pragma once

// Qt headers first (moc reads this header in C++17 mode).
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "core/hobby/hobby_stages.h"
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tallyhorn {

class HobbyCollectionService;

// The add or edit dialog of a custom stage: a name of at most 24 characters and one of ten
// swatches. "Save" closes it only with a name that is not blank.
class HobbyStageDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 24;
    static const std::vector<std::uint32_t>& palette();

    HobbyStageDialog(const std::optional<HobbyStage>& existing, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    std::uint32_t selectedColour() const { return colour_; }
    void selectColour(std::uint32_t colour);
    // Closes with true when the trimmed name is not empty; otherwise stays open.
    void save();

private:
    void paintSwatches();

    QLineEdit* name_ = nullptr;
    std::uint32_t colour_ = 0;
    std::vector<QToolButton*> swatches_;
};

// "Hobby States": the painting pipeline in order, dragged by its handles, with custom stages
// added, renamed, recoloured and removed (their models move to a neighbour).
class HobbyStagesScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCustomLimit = 5;

    explicit HobbyStagesScreen(QWidget* parent = nullptr);
    ~HobbyStagesScreen() override;

    QListWidget* stageList() const { return list_; }
    QPushButton* addButton() const { return add_; }
    // The moves and dialogs of the rows, on the list shown when they start.
    void reorder(int oldIndex, int newIndex);
    HobbyStageDialog* showStageDialog(const std::optional<HobbyStage>& existing = std::nullopt);
    void confirmDelete(const HobbyStage& stage);

private:
    void rebuild();
    QWidget* stageRow(const HobbyStage& stage);
    HobbyCollectionService* service() const;

    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    int observer_ = 0;
};

void registerHobbyStagesScreen();

}  // namespace tallyhorn
