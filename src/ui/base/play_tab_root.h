#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "core/gamedata/game_profiles.h"

#include <functional>

class QVBoxLayout;

namespace tallyhorn {

// The first page of the Play tab: the match history of the game picked for play, or the
// companion game's own match history when that game's play kind asks for it. Rebuilt when the
// pick, the installed game systems or the active game system change.
class PlayTabRoot : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*()>;
    // The profile to play, from the installed game-system keys and the active id (the Play
    // game pick installs it; without it, the active game system's profile).
    using Selection = std::function<GameProfile(const QStringList& installed, const QString& activeId)>;

    explicit PlayTabRoot(QWidget* parent = nullptr);

    // The two screens, as their subsystems provide them (placeholders until then); an empty
    // factory leaves that screen as it was.
    static void setScreens(ScreenFactory matchHistory, ScreenFactory druMatchHistory);
    static void setSelection(Selection selection);
    static void resetForTests();

    // Rebuilds the page (the Play game pick calls it when the pick changes).
    void rebuild();
    // Whether the companion game's match history is shown.
    bool showsDruMatchHistory() const { return dru_; }
    QWidget* content() const { return content_; }

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool dru_ = false;
};

}  // namespace tallyhorn
