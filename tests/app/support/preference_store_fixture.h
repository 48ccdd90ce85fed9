/*
 * Lets tests run a preference store against a real file while deciding themselves when time passes
 * and whether a write succeeds. Stores made by makeStore share one path, clock and write counter,
 * so a second store can read what the first one saved.
 */
#pragma once

#include "app/settings/preference_store.h"
#include "app/support/fake_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <memory>

namespace tallyhorn {

// A file-backed preference store in a temporary folder, on a fake clock, with its file writes
// counted (and made to fail on request).
class PreferenceStoreFixture : public ::testing::Test {
protected:
    class CountingOps : public FileOps {
    public:
        int writes = 0;
        bool fail = false;
        void writeDurably(const QString& path, const QByteArray& content) override {
            // Throws before the counter moves, so a refused write is not counted and leaves the
            // file untouched.
            if (fail)
                throw std::filesystem::filesystem_error("disk unplugged", path.toStdString(),
                                                        std::make_error_code(std::errc::io_error));
            ++writes;
            FileOps::writeDurably(path, content);
        }
    };

    QTemporaryDir dir;
    // Built from dir, which must stay declared above it.
    QString path = dir.filePath("preferences/preferences.json");
    test::FakeClock clock;
    CountingOps ops;
    // Refers into ops, so setting it takes effect on the next write of an existing store.
    bool& failWrites = ops.fail;

    std::unique_ptr<PreferenceStore> makeStore(PreferenceStore::Importer importer = {}) {
        return std::make_unique<PreferenceStore>(path, clock, std::move(importer), ops);
    }

    // Lets the event loop's pending work (the coalesced save) run.
    void settle() { clock.runPending(); }
    template <class T>
    void settle(const Future<T>& future) {
        clock.runPending();
        ASSERT_TRUE(future.isReady());
        if (future.hasError()) FAIL() << "the operation failed";
    }

    int writes() const { return ops.writes; }

    static QByteArray readRaw(const QString& file) {
        QFile f(file);
        // The marker tells a file that cannot be opened from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeRaw(const QString& file, const QByteArray& bytes) {
        // The preferences folder does not exist in a fresh temporary directory, and opening a file
        // does not create it.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString fileText() const { return QString::fromUtf8(readRaw(path)); }
    void writeFile(const char* text) { writeRaw(path, text); }
};

}  // namespace tallyhorn
