#pragma once

#include <QtWidgets/QScrollArea>

#include "core/gamedata/game_profiles.h"

#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace tallyhorn {

// A scrolling row of pills: "All games" (key "") and one per game profile. Tapping a pill
// that is not selected reports its game key.
class GameFilterRow : public QScrollArea {
    Q_OBJECT
public:
    GameFilterRow(std::vector<GameProfile> games, std::string selectedGameKey, std::function<void(const std::string&)> onSelected,
                  QWidget* parent = nullptr);

    // The pill labels in order, and their keys.
    QStringList labels() const;
    std::vector<std::string> keys() const { return keys_; }
    const std::string& selectedGameKey() const { return selected_; }
    // Taps the pill at `index`.
    void tap(int index);

    // The label of a profile's pill: both Warhammer 40,000 editions read "Warhammer 40,000".
    static QString labelFor(const GameProfile& profile);

private:
    std::vector<std::string> keys_;
    std::string selected_;
    std::function<void(const std::string&)> onSelected_;
    std::vector<QPushButton*> pills_;
};

}  // namespace tallyhorn
