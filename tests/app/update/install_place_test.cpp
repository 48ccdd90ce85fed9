// Where the running program lives decides what the updater on Linux may replace: a folder the
// user can write, a folder it cannot (a system prefix), or a CMake build folder (never).
#include "app/update/install_place.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tallyhorn {
namespace {

TEST(InstallPlaceTest, APrefixTheUserCanWriteASystemFolderOrABuildFolder) {
    struct Case {
        const char* name;
        const char* program;     // below the temporary folder
        const char* cmakeCache;  // below the temporary folder, or none
        bool writable;
        InstallPlace::Kind kind;
    };
    const Case cases[] = {
        {"a prefix of the user's", "home/.local/bin/tallyhorn", nullptr, true, InstallPlace::Kind::writablePrefix},
        {"a system prefix", "usr/bin/tallyhorn", nullptr, false, InstallPlace::Kind::systemFolder},
        {"a build folder", "checkout/build/release/src/tallyhorn", "checkout/build/release/CMakeCache.txt", true,
         InstallPlace::Kind::buildFolder},
        {"a build folder it cannot write", "b/src/tallyhorn", "b/CMakeCache.txt", false, InstallPlace::Kind::buildFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString program = dir.filePath(QString::fromLatin1(c.program));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
        if (c.cmakeCache) {
            QFile cache(dir.filePath(QString::fromLatin1(c.cmakeCache)));
            ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        }
        const InstallPlace place = InstallPlace::of(program, [&](const QString&) { return c.writable; });
        EXPECT_EQ(place.kind, c.kind);
        EXPECT_EQ(place.folder, QFileInfo(program).absolutePath());
        EXPECT_EQ(place.replaceable(), c.kind == InstallPlace::Kind::writablePrefix);
        EXPECT_TRUE(place.explanation().contains(place.folder));
    }
}

}  // namespace
}  // namespace tallyhorn
