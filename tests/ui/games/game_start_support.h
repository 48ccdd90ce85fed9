#pragma once

// Shared helpers of the game-start tests: an archive that records, a reference with a mission
// sequence, and finding the dialog that is shown.
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "app/games/match_archive.h"
#include "app/reference/reference_data_provider.h"
#include "ui/widgets/message_dialog.h"

namespace tallyhorn::test {

class RecordingArchive : public MatchArchive {
public:
    void addGame(const GameScoreState& game, const QDateTime&) override { games.push_back(game); }
    std::vector<std::string> knownTags() const override { return tags; }
    std::vector<GameScoreState> games;
    std::vector<std::string> tags;
};

// A reference whose Chapter Approved holds a mission sequence with the given step titles.
class MissionSequenceProvider : public ReferenceDataProvider {
public:
    explicit MissionSequenceProvider(std::vector<std::string> titles) : titles_(std::move(titles)) {}
    Future<std::vector<RuleSection>> getChapterApprovedSections(std::optional<std::string>) override {
        return Future<std::vector<RuleSection>>::ready({RuleSection{"s1", "Missions"}, RuleSection{"s2", "The Mission SEQUENCE"}});
    }
    Future<std::vector<RuleContainer>> getSectionContainers(std::string id) override {
        std::vector<RuleContainer> out;
        if (id == "s2")
            for (const auto& t : titles_) out.push_back(RuleContainer{"", t, "", t == titles_.front() ? "" : "Do it."});
        return Future<std::vector<RuleContainer>>::ready(std::move(out));
    }

private:
    std::vector<std::string> titles_;
};

// The shown dialog with that object name, or null.
template <class T = QDialog>
T* shownDialog(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            if (auto* d = qobject_cast<T*>(w)) return d;
    return nullptr;
}

inline bool pressIn(QWidget* dialog, const QString& text) {
    if (!dialog) return false;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible() && b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}

}  // namespace tallyhorn::test
