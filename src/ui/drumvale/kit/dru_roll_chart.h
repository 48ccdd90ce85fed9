#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QSlider;

namespace tallyhorn {

// The four outcomes of the game's basic test, in order.
enum class DruRollZone { critFail, fail, success, crit };

QString druRollZoneLabel(DruRollZone zone);
QColor druRollZoneColour(DruRollZone zone);

// One line of explanation under the chart.
struct DruRollLegendLine {
    DruRollZone zone;
    QString value;
    QString label;
};

// The chart of the basic test: 2D6 plus the attacker's stat minus the defender's, 7 or more
// passes, a natural 2 always a critical fail and a natural 12 always a critical success. Two
// sliders (0 to 12 in steps of 2) set the stats; the needed roll, the eleven totals coloured by
// outcome and the chance of each outcome follow.
class DruRollChart : public QWidget {
    Q_OBJECT
public:
    DruRollChart(int attacker = 6, int defender = 6, std::optional<QString> intro = std::nullopt,
                 std::vector<DruRollLegendLine> legend = {}, QWidget* parent = nullptr);

    // The outcome of a natural total (2 to 12) at a modifier.
    static DruRollZone zoneOf(int natural, int modifier);
    // The chance of a natural total: (6 - |n - 7|) / 36.
    static double chanceOf(int natural);
    static std::map<DruRollZone, double> chances(int modifier);
    // The lowest natural total that passes.
    static int needs(int modifier);
    // "0%", "<1%" or the nearest whole percent.
    static QString percent(double chance);
    // "+2", "0", "-3".
    static QString signedText(int value);

    int attacker() const { return attacker_; }
    int defender() const { return defender_; }
    int modifier() const { return attacker_ - defender_; }
    void setAttacker(int value);
    void setDefender(int value);
    QSlider* attackerSlider() const { return attackerSlider_; }
    QSlider* defenderSlider() const { return defenderSlider_; }
    // The needs line as shown ("Needs 7+   at 0").
    QString needsText() const;

private:
    void rebuild();
    QWidget* sliderRow(const QString& label, QSlider*& slider, QLabel*& value, int initial);

    int attacker_;
    int defender_;
    QSlider* attackerSlider_ = nullptr;
    QSlider* defenderSlider_ = nullptr;
    QLabel* attackerValue_ = nullptr;
    QLabel* defenderValue_ = nullptr;
    QLabel* needs_ = nullptr;
    QWidget* bars_ = nullptr;
    QWidget* chips_ = nullptr;
};

}  // namespace tallyhorn
