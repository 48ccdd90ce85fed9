/*
 * Checks how damaged store files are kept aside as copies beside the original and how the user is
 * told. The fixture pairs a temporary folder with its own StoreRecovery, whose callback appends
 * each notice to a list. A test reports damage, calls settle() so the notice can come through the
 * event loop, then looks at the copies on disk and the messages told. A message can be counted on
 * only after settle().
 */
#include "app/base/store_recovery.h"

#include "app/util/atomic_file.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <vector>

namespace tallyhorn {
namespace {

// A file that cannot be opened gives a marker text, so a comparison can tell it from one that is
// there but empty.
QByteArray readAllOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class StoreRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        recovery.setNotify([this](const QString& title, const QString& message) { told.push_back(title + " | " + message); });
    }
    // Notices wait for the event loop to turn, which is what lets several copies share one
    // message. Repeated passes leave room for events posted while others are handled.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    StoreRecovery recovery;
    std::vector<QString> told;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    QString path = dir.filePath("index.json");
};

TEST_F(StoreRecoveryTest, EveryCopyIsKeptAndTheSameDamageIsToldOnce) {
    EXPECT_EQ(recovery.keepAside(path, "first damage", "the match history", "cut short"), path + ".corrupt");
    EXPECT_EQ(recovery.keepAside(path, "first damage", "the match history", "cut short"), path + ".corrupt")
        << "the same bytes again: no second copy";
    // The older copy gives way: "first damage" moves to .2 and the newest bytes take the plain
    // name, so the returned path is the same as before.
    EXPECT_EQ(recovery.keepAside(path, "second damage", "the match history", "bad record"), path + ".corrupt");
    EXPECT_EQ(readAllOf(path + ".corrupt"), "second damage") << "the newest copy under the plain name";
    EXPECT_EQ(readAllOf(path + ".corrupt.2"), "first damage") << "an earlier copy is never replaced";
    settle();
    ASSERT_EQ(told.size(), 1u) << "copies made in one turn are told in one message";
    EXPECT_TRUE(told[0].startsWith(QString::fromLatin1(StoreRecovery::kTitle)));
    EXPECT_TRUE(told[0].contains("index.json.corrupt")) << told[0].toStdString();
    // Two entries for three calls, as the repeated bytes added none.
    EXPECT_EQ(recovery.keptAside().size(), 2);

    // The file itself set aside: both earlier copies stay.
    writeBytesAtomic(path, "third damage");
    EXPECT_TRUE(recovery.setAside(path, "the settings", "unreadable file"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readAllOf(path + ".corrupt"), "third damage");
    EXPECT_EQ(readAllOf(path + ".corrupt.2"), "first damage");
    // The displaced copy takes the next free number, 3, and the one already at .2 does not move.
    EXPECT_EQ(readAllOf(path + ".corrupt.3"), "second damage");
    settle();
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(StoreRecoveryTest, WhatIsKeptBeforeAnyoneListensIsToldWhenSomeoneDoes) {
    // An empty callback takes away the listener from SetUp, so the notice has to wait inside
    // recovery.
    recovery.setNotify({});
    recovery.keepAside(path, "damage", "the hobby collection", "cut short");
    settle();
    EXPECT_TRUE(told.empty());
    recovery.setNotify([this](const QString& title, const QString& message) { told.push_back(title + " | " + message); });
    settle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("the hobby collection"));
    settle();
    EXPECT_EQ(told.size(), 1u) << "once";
}

TEST_F(StoreRecoveryTest, ACopyThatCannotBeWrittenIsReportedSoTheCallerKeepsTheFile) {
    // A folder in the way of the copy's name and of every numbered name.
    QDir(dir.path()).mkpath("index.json.corrupt");
    // All numbers up to the limit are taken, so no free name is left to fall back on.
    for (int n = 2; n <= StoreRecovery::kMaxCopies; ++n) QDir(dir.path()).mkpath(QStringLiteral("index.json.corrupt.%1").arg(n));
    EXPECT_TRUE(recovery.keepAside(path, "damage", "the match history", "cut short").isEmpty());
    settle();
    EXPECT_TRUE(told.empty());
}

// The notice says what the program went on with: everything readable, or nothing of a store
// that could not be read at all (an empty file, a list the home screen no longer shows).
TEST_F(StoreRecoveryTest, TheNoticeSaysWhetherAnythingOfTheStoreWasLoaded) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    };
    const QString list = dir.filePath("l1.xml");
    const std::vector<Case> cases = {
        {"part of a store",
         [&] { recovery.keepAside(path, "cut", "the match history", "cut short"); },
         {"Part of the match history was damaged", "everything readable was loaded"},
         {"not loaded"}},
        {"a list file",
         [&] { recovery.keepAside(list, "<roster", "a saved list", "the list file could not be read", StoreRecovery::Loss::whole); },
         {"A saved list could not be read and was not loaded", "l1.xml.corrupt"},
         {"everything readable was loaded"}},
        {"an empty file, read through a stream",
         [&] {
             // Opening for writing creates the file with no bytes, and the temporary closes it at
             // the end of the statement, before it is read.
             QFile(path).open(QIODevice::WriteOnly);
             EXPECT_FALSE(recovery.keepAsideFile(path, "a homebrew pack", "empty", StoreRecovery::Loss::whole).isEmpty())
                 << "an empty file is kept aside too";
         },
         {"A homebrew pack could not be read and was not loaded"},
         {"everything readable was loaded"}},
        {"one of each",
         [&] {
             // Both calls come before settle(), so the two stores must share one message, each
             // with its own copy's name. The bytes differ from the earlier cases', as one recovery
             // serves them all and tells the same damage once.
             recovery.keepAside(path, "cut again", "the hobby collection", "cut short");
             recovery.keepAside(list, "<ros", "a saved list", "unreadable", StoreRecovery::Loss::whole);
         },
         {"the hobby collection (index.json.corrupt)", "a saved list (l1.xml.corrupt", "not loaded"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // The files of the case before go, so each case starts from an empty folder.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        c.damage();
        settle();
        ASSERT_EQ(told.size(), 1u);
        for (const char* words : c.says) EXPECT_TRUE(told[0].contains(QString::fromLatin1(words))) << told[0].toStdString();
        for (const char* words : c.saysNot) EXPECT_FALSE(told[0].contains(QString::fromLatin1(words))) << told[0].toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn
