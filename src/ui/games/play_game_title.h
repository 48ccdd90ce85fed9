#pragma once

#include <QtWidgets/QWidget>

#include "core/gamedata/game_profiles.h"

class QHBoxLayout;

namespace tallyhorn {

// The centred title of the Play tab's match-history pages: plain "Match History" with one game,
// a "Switch game" menu button with two or more. Follows the pick and the installed games.
class PlayGameTitle : public QWidget {
public:
    explicit PlayGameTitle(QWidget* parent = nullptr);

    static QString titleFor(const GameProfile& profile, bool several);
    // The title shown now.
    QString text() const;

private:
    void rebuild();

    QHBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

// Installs the Play tab's selection (PlayTabRoot follows the pick) and the home screen's hook.
void installPlayGameSelection();

}  // namespace tallyhorn
