// The program ends the ways a player's session ends it, each time as a real process: main
// returns (the event loop quits), the window is closed, SIGTERM comes (the session or a service
// manager stops it), or the display connection is lost (the X server goes at the end of a
// desktop session). Every time it ends without a crash and the edit made just before is in the
// list's file.
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "support/peer_process.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace tallyhorn::test {
namespace {

constexpr const char* kListId = "exit-road-list";

// Every outside server's address on a loopback port where nothing listens: the program never
// leaves the machine.
constexpr const char* kServerAddresses[] = {
    "TALLYHORN_API_BASE", "TALLYHORN_WEB_BASE", "TALLYHORN_DOCSTORE_BASE", "TALLYHORN_IDENTITY_BASE", "TALLYHORN_TOKEN_BASE",
    "TALLYHORN_GITHUB_API_BASE", "TALLYHORN_GITHUB_ARCHIVE_BASE", "TALLYHORN_GITHUB_RAW_BASE", "TALLYHORN_GITHUB_WEB_BASE",
    "TALLYHORN_RELEASE_DOWNLOAD_BASE", "TALLYHORN_PATCH_NOTES_BASE", "TALLYHORN_REFERENCE_SITE_BASE", "TALLYHORN_DRUMVALE_BASE",
    "TALLYHORN_DRUMVALE_SITE", "TALLYHORN_DRUMVALE_WEB_BASE", "TALLYHORN_DRUMVALE_STAGE_BASE", "TALLYHORN_DRUMVALE_STAGE_WEB_BASE",
    "TALLYHORN_FEEDBACK_BASE", "TALLYHORN_FAVICON_BASE", "TALLYHORN_AUSPEX_BASE", "TALLYHORN_YELLOWSCRIBE_BASE",
    "TALLYHORN_OVERLAY_FONT_BASE"};

// A display of its own for a program, which the test can take away.
class OwnDisplay {
public:
    OwnDisplay() {
        if (!QFileInfo(QStringLiteral("/usr/bin/Xvfb")).isExecutable()) return;
        // The server picks a free display itself and names it on its output.
        server_ = std::make_unique<QProcess>();
        server_->start(QStringLiteral("/usr/bin/Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                         QStringLiteral("1400x900x24")});
        QByteArray number;
        if (server_->waitForStarted(10000))
            while (!number.contains('\n') && server_->waitForReadyRead(10000)) number += server_->readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            lose();
            return;
        }
        name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~OwnDisplay() { lose(); }
    const QString& name() const { return name_; }
    // The X server goes, as at the end of a desktop session.
    void lose() {
        if (!server_) return;
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
        server_.reset();
    }

private:
    std::unique_ptr<QProcess> server_;
    QString name_;
};

class ExitRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        ASSERT_TRUE(QDir().mkpath(listsDir()));
        ArmyList list(kListId, "Before", "wh40k-10e");
        list.gameSystemName = "wh40k-10e_main";
        list.addForce(std::make_shared<Force>("f1", "Army Roster", "cat-1", "Blood Angels", "1"));
        QFile file(listsDir() + QStringLiteral("/") + kListId + QStringLiteral(".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(ArmyListParser::generateXml(list)));
    }

    QString listsDir() const { return data_.filePath(QStringLiteral("army_lists")); }
    std::string savedName() const {
        QFile file(listsDir() + QStringLiteral("/") + kListId + QStringLiteral(".xml"));
        if (!file.open(QIODevice::ReadOnly)) return "(no file)";
        try {
            return ArmyListParser::parseArmyList(file.readAll().toStdString()).name;
        } catch (const std::exception& e) {
            return std::string("(unreadable: ") + e.what() + ")";
        }
    }
    QString log() const {
        QFile file(data_.filePath(QStringLiteral("stderr.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).right(qEnvironmentVariableIsSet("ASAN_OPTIONS") ? 200000 : 4000) : QString();
    }

    // The program (the shipped binary or the exit peer) in this test's data folder, on the
    // display given (offscreen when empty).
    std::unique_ptr<PeerProcess> program(const QString& binary, const QString& display = {}) {
        auto process = std::make_unique<PeerProcess>(binary);
        process->setEnvironment(QStringLiteral("TALLYHORN_DATA_DIR"), data_.path());
        process->setEnvironment(QStringLiteral("TALLYHORN_INSTANCE_NAME"), QStringLiteral("exit-road-%1-%2").arg(::getpid()).arg(++started_));
        for (const char* name : kServerAddresses) process->setEnvironment(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9"));
        process->setEnvironment(QStringLiteral("TALLYHORN_CONNECTIVITY_PROBE_HOST"), QStringLiteral("127.0.0.1"));
        process->setEnvironment(QStringLiteral("GITHUB_TOKEN"), {});
        // No key store to ask: secrets wait in memory, as the start-up allows.
        process->setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        if (display.isEmpty()) {
            process->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            process->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            process->setEnvironment(QStringLiteral("DISPLAY"), display);
            // Under the sanitizers: the keymap library reads its names with strndup past their
            // last byte within the length it is given, which strict string checks report; the
            // program's own code is checked as strictly as ever.
            QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
            if (!sanitizer.isEmpty()) {
                sanitizer.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
                process->setEnvironment(QStringLiteral("ASAN_OPTIONS"), sanitizer);
            }
        }
        process->setLogFile(data_.filePath(QStringLiteral("stderr.txt")));
        return process;
    }

    // Starts the exit peer and waits for its lists to be read.
    std::unique_ptr<PeerProcess> startPeer(const QString& display = {}) {
        auto peer = program(QStringLiteral(TALLYHORN_EXIT_PEER), display);
        peer->start();
        EXPECT_TRUE(pumpUntil([&] { return peer->has("ready"); }, 60000)) << "the program did not start\n" << log().toStdString();
        return peer;
    }

    static std::string describe(const std::optional<PeerProcess::Ending>& ending) {
        if (!ending) return "still running";
        return ending->bySignal ? "ended by signal " + std::to_string(ending->code) : "exit code " + std::to_string(ending->code);
    }

    QTemporaryDir data_;
    int started_ = 0;
};

// Each way the player's session ends the program, right after an edit.
TEST_F(ExitRoadTest, EveryEndOfTheProgramIsCleanAndKeepsTheEditJustMade) {
    struct Case {
        const char* end;     // what the program is told to do after the rename
        bool sendTerm;       // the test sends SIGTERM from outside
    };
    const Case cases[] = {
        {"return", false},  // the event loop quits and main returns
        {"close", false},   // the window is closed
        {"term", false},    // SIGTERM, raised by the program itself at once after the edit
        {"stay", true},     // SIGTERM from outside, as a session manager sends it
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.end) + (c.sendTerm ? " + SIGTERM" : ""));
        const std::string name = "After" + std::to_string(++round);
        auto peer = startPeer();
        if (::testing::Test::HasFailure()) return;
        ASSERT_FALSE(peer->ask("rename " + std::string(kListId) + " " + name + " " + c.end, "renaming").empty());
        if (c.sendTerm) peer->signal(SIGTERM);
        const auto ending = peer->waitForEnd(30000);
        ASSERT_TRUE(ending.has_value()) << "the program did not end\n" << log().toStdString();
        EXPECT_FALSE(ending->bySignal) << describe(ending) << "\n" << log().toStdString();
        EXPECT_EQ(ending->code, 0) << describe(ending);
        EXPECT_EQ(savedName(), name) << "the edit made just before the end is in the file";
    }
}

// The display goes away under the program (the X server ends with the desktop session): the
// toolkit ends the process at once, past main, and the edit is on disk all the same.
TEST_F(ExitRoadTest, LosingTheDisplayEndsWithoutACrashAndKeepsTheEdit) {
    OwnDisplay display;
    if (display.name().isEmpty()) GTEST_SKIP() << "no Xvfb to run a display of the test's own";
    auto peer = startPeer(display.name());
    if (HasFailure()) return;
    ASSERT_FALSE(peer->ask("rename " + std::string(kListId) + " AfterDisplay stay", "renaming").empty());
    display.lose();
    const auto ending = peer->waitForEnd(30000);
    ASSERT_TRUE(ending.has_value()) << "the program did not end\n" << log().toStdString();
    EXPECT_FALSE(ending->bySignal) << describe(ending) << "\n" << log().toStdString();
    // The toolkit's own status for a lost display.
    EXPECT_EQ(ending->code, 1) << describe(ending);
    EXPECT_EQ(savedName(), "AfterDisplay");
}

// The rename of a list that is not open waits for a save of it asked before (here one held by a
// data update that swaps the data in): the end of the program comes inside that wait, and the
// rename is in the file all the same, on top of what that save writes.
TEST_F(ExitRoadTest, AnEditWaitingForAnEarlierSaveIsWrittenByEveryEnd) {
    // What the program is told to do after the rename, or the display taken from it.
    const std::string ends[] = {"return", "close", "term", "display"};
    int round = 0;
    for (const std::string& end : ends) {
        SCOPED_TRACE(end);
        const bool losesDisplay = end == "display";
        std::optional<OwnDisplay> display;
        if (losesDisplay) {
            display.emplace();
            if (display->name().isEmpty()) {
                std::cout << "no Xvfb: the lost display is not tried\n";
                continue;
            }
        }
        const std::string name = "Waited" + std::to_string(++round);
        auto peer = startPeer(display ? display->name() : QString());
        if (!peer->has("ready")) return;
        ASSERT_FALSE(peer->ask("hold " + std::string(kListId), "holding").empty()) << log().toStdString();
        ASSERT_FALSE(peer->ask("rename " + std::string(kListId) + " " + name + " " + (losesDisplay ? "stay" : end), "renaming").empty());
        if (display) display->lose();
        const auto ending = peer->waitForEnd(30000);
        ASSERT_TRUE(ending.has_value()) << "the program did not end\n" << log().toStdString();
        EXPECT_FALSE(ending->bySignal) << describe(ending) << "\n" << log().toStdString();
        EXPECT_EQ(ending->code, losesDisplay ? 1 : 0) << describe(ending);
        EXPECT_EQ(savedName(), name) << "the edit asked for before the end is in the file\n" << log().toStdString();
    }
}

// The shipped binary itself, started with no command at all, ended by SIGTERM and by the loss of
// its display.
TEST_F(ExitRoadTest, TheShippedProgramEndsCleanlyOnSigtermAndOnALostDisplay) {
#ifndef TALLYHORN_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const auto startedUp = [&] {
        QFile file(data_.filePath(QStringLiteral("logs/tallyhorn.log")));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Local data loading completed");
    };
    {
        auto shipped = program(QStringLiteral(TALLYHORN_PROGRAM));
        shipped->start();
        ASSERT_TRUE(pumpUntil(startedUp, 60000)) << "the program did not start\n" << log().toStdString();
        shipped->signal(SIGTERM);
        const auto ending = shipped->waitForEnd(30000);
        ASSERT_TRUE(ending.has_value()) << "SIGTERM did not end the program";
        EXPECT_FALSE(ending->bySignal) << describe(ending) << "\n" << log().toStdString();
        EXPECT_EQ(ending->code, 0) << describe(ending);
    }
    OwnDisplay display;
    if (display.name().isEmpty()) GTEST_SKIP() << "no Xvfb to run a display of the test's own";
    QFile::remove(data_.filePath(QStringLiteral("logs/tallyhorn.log")));
    auto shipped = program(QStringLiteral(TALLYHORN_PROGRAM), display.name());
    shipped->start();
    ASSERT_TRUE(pumpUntil(startedUp, 60000)) << "the program did not start on the display\n" << log().toStdString();
    display.lose();
    const auto ending = shipped->waitForEnd(30000);
    ASSERT_TRUE(ending.has_value()) << "the program did not end with its display";
    EXPECT_FALSE(ending->bySignal) << describe(ending) << "\n" << log().toStdString();
    EXPECT_EQ(savedName(), "Before") << "the list is as it was";
#endif
}

}  // namespace
}  // namespace tallyhorn::test
