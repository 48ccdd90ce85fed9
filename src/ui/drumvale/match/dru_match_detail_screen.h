#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;

namespace tallyhorn {

class DruMatch;
class DruMatchHistoryService;
class LinkOpener;
struct DruForceSnapshot;

// One Drumvale match of the held history: the header with result, score, mode, players and
// rating change, the score by round, both forces and the replay button. It holds only the match
// id and reads the match again at every change of the history, so it follows refreshes and
// says so when the match is no longer held.
class DruMatchDetailScreen : public QWidget {
    Q_OBJECT
public:
    DruMatchDetailScreen(QString matchId, bool embedded, QWidget* parent = nullptr);

    const QString& matchId() const { return matchId_; }
    bool embedded() const { return embedded_; }
    // Opens the replay in the browser; says so in a snackbar when it cannot.
    void watch(const QString& address);
    // Where replays open (tests); none: the desktop's browser.
    static void setOpenerForTests(LinkOpener* opener);

private:
    void rebuild();
    QWidget* header(const DruMatch& match);
    QWidget* headerCard(const DruMatch& match);
    QWidget* side(const std::string& faction, bool end);
    QWidget* scoreByRound(const DruMatch& match);
    QWidget* forces(const DruMatch& match);
    QWidget* force(const QString& title, const std::optional<DruForceSnapshot>& snapshot);

    QString matchId_;
    bool embedded_;
    DruMatchHistoryService* history_;
    QWidget* content_ = nullptr;
    QVBoxLayout* host_ = nullptr;
};

}  // namespace tallyhorn
