#pragma once

#include "core/gamedata/reference_records.h"
#include "ui/reference/reference_screen_frame.h"

#include <QtCore/QVariant>

#include <optional>

class QComboBox;

namespace tallyhorn {

// The primary missions of the mission pack: the player's and the opponent's force disposition
// (both the first at start, or the first pair that leads to a highlighted mission), the mission
// each side plays for that pair, and the deployment layouts of the pair.
class ReferencePrimaryMissionsScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    explicit ReferencePrimaryMissionsScreen(std::optional<QString> highlightMissionId = std::nullopt, bool embedded = false,
                                            QWidget* parent = nullptr);
    static ReferencePrimaryMissionsScreen* fromArguments(const QVariant& arguments, bool embedded = true);

    void load();
    const std::optional<std::string>& friendlyDispositionId() const { return friendly_; }
    const std::optional<std::string>& opponentDispositionId() const { return opponent_; }
    // Chooses a disposition as the drop-down does.
    void setDisposition(bool friendly, const std::string& id);

    // A mission's body (score tracking's cards build it alone).
    static QWidget* missionBody(const PrimaryMission& mission);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showBody();
    QWidget* selector(const QString& label, bool friendly);
    QWidget* missionBlock(const QString& title, const std::optional<PrimaryMission>& mission);
    QWidget* layoutsRow();

    std::optional<QString> highlight_;
    std::optional<PrimaryMissionData> data_;
    std::optional<std::string> friendly_;
    std::optional<std::string> opponent_;
    quint64 layoutGeneration_ = 0;
    bool wide_ = false;
};

}  // namespace tallyhorn
