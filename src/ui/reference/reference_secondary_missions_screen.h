#pragma once

#include "core/gamedata/reference_records.h"
#include "ui/reference/reference_screen_frame.h"

#include <QtCore/QVariant>

#include <optional>

namespace tallyhorn {

// Every secondary mission of the Reference tab's source, the fixed missions and the tactical pool
// under their own headers, each an expandable tile with its objectives, scoring rows (by how
// the mission is played when there is more than one way) and actions. A highlighted mission is
// outlined, starts open and is scrolled to.
class ReferenceSecondaryMissionsScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    explicit ReferenceSecondaryMissionsScreen(std::optional<QString> highlightMissionId = std::nullopt, bool embedded = false,
                                              QWidget* parent = nullptr);
    // The side pane's screen: the highlight from a map's "highlightMissionId".
    static ReferenceSecondaryMissionsScreen* fromArguments(const QVariant& arguments, bool embedded = true);
    static std::optional<QString> highlightOf(const QVariant& arguments);

    void load();
    // The body of one mission (benchmarks and score sheets build it alone).
    static QWidget* missionBody(const SecondaryMission& mission);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showBody();
    QWidget* missionTile(const SecondaryMission& mission);

    std::optional<QString> highlight_;
    std::optional<SecondaryMissionData> data_;
    bool wide_ = false;
    bool revealed_ = false;
};

}  // namespace tallyhorn
