#pragma once

// The whole program as it ships, started offscreen the way main starts it, for tests and
// benchmarks of the shipped composition: screens on the services main registers, input as real
// events at the visible widget, and waits for the window's settled frame.
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/Qt>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QMenu;

namespace tallyhorn {
class AppController;
class ArmyList;
class AppRoot;
class SecureStorageBackend;
class StartupSequence;
}  // namespace tallyhorn

namespace tallyhorn::test {

class AuspexArrayStandIn;
class DocumentStoreStandIn;
class DrumvaleStandIn;
class FaviconStandIn;
class FeedbackStandIn;
class GitHubStandIn;
class IdentityStandIn;
class MirrorStandIn;
class OverlayFontStandIn;
class ReferenceSiteStandIn;
class YellowScribeStandIn;

// Starts the program with `startProgram` (the function main calls) in a fresh data folder
// (TALLYHORN_DATA_DIR), every outside server a loopback stand-in, and the named real game data
// installed before the start as the add-game-system dialog installs it: the installer the dialog
// calls, run once per process from the GitHub stand-in, its folder copied for each program. One
// program at a time; the destructor takes everything process-wide back to its first state.
class ShippedProgram {
public:
    struct Options {
        // Snapshots of the real data installed before the start ("wh40k-10e", "wh40k-11e",
        // "gaslands"), or of the tests' own fixture systems ("drumvale"); a snapshot missing from
        // the test data makes `started()` false.
        std::vector<std::string> installed;
        // The credential store behind secure storage (values in memory when null).
        std::shared_ptr<SecureStorageBackend> keyStore;
        // Waits for the home screen in the constructor.
        bool waitForHome = true;
        // Runs once every stand-in listens and before the program starts: what the servers hold
        // when the program first asks (a reference bundle, an account's lists).
        std::function<void(ShippedProgram&)> beforeStart;
        // Runs once the program is torn down and before its data folder goes: what it left on disk.
        std::function<void(const QString& dataDir)> afterExit;
    };

    explicit ShippedProgram(Options options);
    ShippedProgram() : ShippedProgram(Options{}) {}
    ~ShippedProgram();
    ShippedProgram(const ShippedProgram&) = delete;
    ShippedProgram& operator=(const ShippedProgram&) = delete;

    // Whether the program came up to its home screen; when not, why.
    bool started() const { return failure_.isEmpty(); }
    const QString& failure() const { return failure_; }
    // Waits (up to `timeout`) for the home screen with its data.
    bool waitForHome(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    QWidget* window() const;
    AppRoot* root() const;
    AppController& controller() const;  // throws when main registered none
    StartupSequence& startup() const { return *startup_; }
    QString dataDir() const;
    // The folder the installer gave a repository's data ("drumvale" may land as "drumvale_main").
    QString installedKey(const QString& repository) const;
    // A list named `name` of the named units, made as the create dialog makes it and saved as the
    // editor would; `arrange` changes it before it is saved. Null (and a failure) without the data.
    std::shared_ptr<ArmyList> buildList(const std::string& name, const QString& repository, const QString& catalogue,
                                        const std::string& gameSystemId, const std::vector<std::string>& units,
                                        const std::function<void(ArmyList&)>& arrange = {});

    // The stand-ins the program talks to.
    MirrorStandIn& mirror() const;
    GitHubStandIn& github() const;
    IdentityStandIn& identity() const;
    DocumentStoreStandIn& documentStore() const;
    ReferenceSiteStandIn& referenceSite() const;
    DrumvaleStandIn& drumvale() const;
    FeedbackStandIn& feedback() const;
    FaviconStandIn& favicon() const;
    AuspexArrayStandIn& auspexArray() const;
    YellowScribeStandIn& yellowScribe() const;
    // Puts a snapshot of the real data on the GitHub stand-in as "BSData/<repository>" branch
    // "main" (false when the test data lacks it), for installs through the dialog; its web
    // address is `gitHubLink(repository)`.
    bool publishGameData(const std::string& repository);
    static QString gitHubLink(const std::string& repository);

    // --- Real input -------------------------------------------------------------------------
    // Waits for the settled frame, then clicks with the mouse at the middle of the target's
    // visible part, through its window (what a player's click does: whatever widget is on top at
    // that point gets it). False when the target is hidden, went away while the window settled,
    // or another widget, not the target or one of its children, covers that point
    // (`lastInputProblem` says which).
    bool click(QWidget* target, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The same at a point of the target (its own coordinates).
    bool clickAt(QWidget* target, QPoint local, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A click that does not wait for the settled frame, as a player's quick repeat does not; the
    // same checks as `click` otherwise.
    bool clickNow(QWidget* target);
    bool doubleClick(QWidget* target);
    // Opens the drop-down with a click and clicks its entry of that text, or else of that data
    // (false when none).
    bool choose(QComboBox* box, const QString& text);
    // Clicks the entry of an open menu whose object name or text is `entry`.
    bool chooseFromMenu(QMenu* menu, const QString& entry);
    // Clicks `opener` (a button whose menu runs its own event loop, so the click returns only
    // once the menu closes) and, from inside that loop, the menu's entry.
    bool clickAndChoose(QWidget* opener, const QString& entry);
    // Scrolls every scroll area around the target until it is in view, as a player scrolls to it
    // (the click that follows waits for the settled frame).
    void reveal(QWidget* target);
    // Types the text, key by key, into the focused widget.
    void type(const QString& text);
    // One key (with modifiers) through the focused widget, shortcuts first as on a keyboard.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    const QString& lastInputProblem() const { return inputProblem_; }
    // The point of the target a click lands on (its own coordinates), or nothing visible.
    static std::optional<QPoint> visiblePoint(QWidget* target);

    // --- Settled frames ---------------------------------------------------------------------
    // A click that opens a menu running its own event loop (a tool button's instant popup, a
    // context menu) returns only when that menu closes: choose its entry with `clickAndChoose`.
    // Runs the event loop until `condition` holds (when given) and then no layout, update or
    // paint is pending for `quiet`: the window shows its settled frame. With `needPaint`, a frame
    // must also have been painted since the call. False on a time-out.
    bool settle(const std::function<bool()>& condition = {}, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                bool needPaint = false);
    // When the last frame ended (the last pass that laid out or painted), and when the last
    // click's press was sent: their difference is the click's time to its settled frame.
    std::chrono::steady_clock::time_point lastFrame() const;
    std::chrono::steady_clock::time_point lastClick() const;
    // Called where `settle` takes a frame as the last one so far (a profiler marks there what a
    // click cost to its frame).
    void onFrame(std::function<void()> seen);
    // Paints seen so far (any widget of the program).
    long paints() const;

    // The first visible widget of the type (and object name, when given) in any window.
    template <class W>
    W* visible(const QString& name = {}) const {
        for (QWidget* w : visibleWidgets(name))
            if (auto* typed = qobject_cast<W*>(w)) return typed;
        return nullptr;
    }
    std::vector<QWidget*> visibleWidgets(const QString& name = {}) const;
    // The visible widgets under `root` (every window when null), one a line: class, object name
    // and text, indented by depth; for failure messages and for finding one's way in a screen.
    static QString describe(QWidget* root = nullptr);

private:
    bool press(QWidget* target, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool settleFirst);
    struct World;
    std::unique_ptr<World> world_;
    std::unique_ptr<StartupSequence> startup_;
    QString failure_;
    QString inputProblem_;
};

}  // namespace tallyhorn::test
