/*
 * Checks how the program becomes the desktop's handler for its own links: a desktop entry is found
 * or written in an applications folder, and xdg-mime is asked to make it the default.
 * Registrations here get an executable path, a fake runner in place of the real xdg-mime, and a
 * temporary folder. The runners return finished futures, so registerAsync() is done when it
 * returns and no event loop is needed. An entry left in the folder steers the next registration
 * that uses it.
 */
#include "app/shell/url_scheme_registration.h"

#include "core/util/log.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

TEST(UrlSchemeRegistrationTest, QuotesTheExecutableAsDesktopEntriesRequire) {
    struct Case {
        const char* path;
        const char* quoted;
    };
    // Two layers of escaping add up. Inside the quotes a double quote, backtick, dollar sign or
    // backslash gets a backslash before it, and then each backslash is doubled for the entry's
    // string value. One backslash thus becomes two and then four. A percent sign is doubled
    // because a single one starts a field code such as %u.
    const Case cases[] = {
        {"/opt/tally horn/tallyhorn", R"("/opt/tally horn/tallyhorn")"},
        {"/a/b\"c", R"("/a/b\\"c")"},
        {"/a/$HOME/`x`", R"("/a/\\$HOME/\\`x\\`")"},
        {"/a/back\\slash", R"("/a/back\\\\slash")"},
        {"/a/100%/x", R"("/a/100%%/x")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlSchemeRegistration::quoteExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.quoted)) << c.path;
        // And read back from the entry, as a later start reads it.
        EXPECT_EQ(UrlSchemeRegistration::execProgramOf(UrlSchemeRegistration::desktopEntry(QString::fromUtf8(c.path))), QString::fromUtf8(c.path));
    }
    // A path with a line break gives an empty result, since a raw break would end the Exec line
    // early.
    EXPECT_TRUE(UrlSchemeRegistration::quoteExecArgument(QStringLiteral("/a\nb")).isEmpty());
}

// One recorded call, with the arguments still apart, so a test can see that they were not joined
// into a command line.
struct ProgramRun {
    QString program;
    QStringList arguments;
};

TEST(UrlSchemeRegistrationTest, WritesTheEntryAndRunsXdgMimeWithAnArgumentList) {
    QTemporaryDir dir;
    std::vector<ProgramRun> runs;
    UrlSchemeRegistration registration(QStringLiteral("/opt/tally horn/tallyhorn"),
                                       [&](const QString& program, const QStringList& args) {
                                           runs.push_back({program, args});
                                           return Future<int>::ready(0);
                                       },
                                       dir.path());
    auto done = registration.registerAsync();
    ASSERT_TRUE(done.isReady());
    QFile file(dir.path() + "/tallyhorn-url-handler.desktop");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    // %u stands outside the quotes: it is a field code the desktop replaces with the link, not
    // part of the program's path.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/tally horn/tallyhorn\" %u\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=x-scheme-handler/tallyhorn;\n")));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "xdg-mime");
    EXPECT_EQ(runs[0].arguments, (QStringList{"default", "tallyhorn-url-handler.desktop", "x-scheme-handler/tallyhorn"}));
}

// An installed program (<prefix>/bin beside <prefix>/share/applications/<id>.desktop) is the
// handler through its own menu entry when the desktop searches that folder; a copy installed
// where the desktop does not look, or a build folder, gets the handler entry of its own.
TEST(UrlSchemeRegistrationTest, AnInstalledProgramIsTheHandlerThroughItsMenuEntry) {
    // The flags say whether the menu entry exists under the prefix and whether that folder is the
    // one searched; handler is the entry name xdg-mime must then be given.
    struct Case {
        const char* name;
        bool entryInstalled;
        bool prefixSearched;
        const char* handler;
    };
    const Case cases[] = {
        {"installed where the desktop looks", true, true, "io.github.tallyhorn.Tallyhorn.desktop"},
        {"installed elsewhere", true, false, "tallyhorn-url-handler.desktop"},
        {"not installed", false, true, "tallyhorn-url-handler.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir prefix, userApplications;
        const QString applications = prefix.path() + "/share/applications";
        ASSERT_TRUE(QDir().mkpath(applications) && QDir().mkpath(prefix.path() + "/bin"));
        if (c.entryInstalled) {
            // An empty file will do: its presence counts here, not its content.
            QFile entry(applications + "/io.github.tallyhorn.Tallyhorn.desktop");
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        }
        // Without the prefix, the search goes to an unrelated empty folder, where the installed
        // entry cannot be found.
        const QString searched = c.prefixSearched ? applications : userApplications.path();
        std::vector<ProgramRun> runs;
        UrlSchemeRegistration registration(prefix.path() + "/bin/tallyhorn",
                                           [&](const QString& program, const QStringList& args) {
                                               runs.push_back({program, args});
                                               return Future<int>::ready(0);
                                           },
                                           searched);
        ASSERT_TRUE(registration.registerAsync().isReady());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments, (QStringList{"default", c.handler, "x-scheme-handler/tallyhorn"}));
        // The program's own handler entry may appear only when it is the one registered.
        EXPECT_EQ(QFile::exists(searched + "/tallyhorn-url-handler.desktop"), QString::fromLatin1(c.handler) == "tallyhorn-url-handler.desktop");
    }
}

TEST(UrlSchemeRegistrationTest, FailuresAreOnlyWarnings) {
    QTemporaryDir dir;
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    UrlSchemeRegistration failing(QStringLiteral("/bin/tallyhorn"), [](const QString&, const QStringList&) { return Future<int>::ready(3); },
                                  dir.path());
    // A non-zero exit and, below, a runner whose future fails must both end as a log line. The
    // results are detached, so nothing else would report them.
    failing.registerAsync().detach();
    UrlSchemeRegistration missing(QStringLiteral("/bin/tallyhorn"), [](const QString&, const QStringList&) {
        return Future<int>::failed(std::make_exception_ptr(std::runtime_error("xdg-mime could not be started")));
    }, dir.path());
    missing.registerAsync().detach();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tallyhorn:// protocol registration step failed (exit 3)");
    EXPECT_EQ(lines[1], "tallyhorn:// protocol registration failed: xdg-mime could not be started");
}

// A later start leaves an entry alone while the program it names exists (another build, or the
// user's own choice), and mends it once that program is gone.
TEST(UrlSchemeRegistrationTest, RegistersOnlyWhenTheEntryIsMissingOrItsProgramIsGone) {
    QTemporaryDir dir;
    const QString entryPath = dir.path() + "/tallyhorn-url-handler.desktop";
    const QString otherBuild = dir.path() + "/other build/tallyhorn";
    QDir().mkpath(QFileInfo(otherBuild).absolutePath());
    {
        QFile program(otherBuild);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The execute bit lets the empty file pass for a program. Its folder has a space in the
        // name, so reading the entry back tests the quoting as well.
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    int runs = 0;
    // A new object for each call plays a new start of the program; only what lies in the folder
    // carries over.
    auto registerFrom = [&](const QString& executable) {
        UrlSchemeRegistration r(executable, [&](const QString&, const QStringList&) { ++runs; return Future<int>::ready(0); }, dir.path());
        ASSERT_TRUE(r.registerAsync().isReady());
    };
    auto entryProgram = [&] {
        QFile f(entryPath);
        return f.open(QIODevice::ReadOnly) ? UrlSchemeRegistration::execProgramOf(QString::fromUtf8(f.readAll())) : QString();
    };
    registerFrom(otherBuild);
    EXPECT_EQ(runs, 1);
    registerFrom(QStringLiteral("/opt/tallyhorn/tallyhorn"));
    EXPECT_EQ(runs, 1) << "the other build's entry was replaced";
    EXPECT_EQ(entryProgram(), otherBuild);
    QFile::remove(otherBuild);
    // The same start that changed nothing before now takes over, because the entry names a removed
    // file.
    registerFrom(QStringLiteral("/opt/tallyhorn/tallyhorn"));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(entryProgram(), "/opt/tallyhorn/tallyhorn");
}

}  // namespace
}  // namespace tallyhorn
