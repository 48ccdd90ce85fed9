// Finding a library's file by catalogue id from the ids kept for the installed files: the same
// answers as reading every file of the folder whole, on the real data and after its files
// change, and a search repeated against unchanged files reads none of them.
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/staging_paths.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;
using test::awaitFuture;

// The search as it reads every file whole: the first ".cat" or ".json" file in name order whose
// catalogue id is the one asked for; a ".cat" file that does not parse ends the search.
struct WholeFileSearch {
    struct File {
        QString path;
        bool json = false;
        std::optional<std::string> id;
        bool unreadableCat = false;
    };
    std::vector<File> files;

    explicit WholeFileSearch(const QString& directory) {
        for (const QFileInfo& info : QDir(directory).entryInfoList(QDir::Files, QDir::Name)) {
            const QString suffix = info.suffix().toLower();
            if (suffix != "cat" && suffix != "json") continue;
            File file{info.absoluteFilePath(), suffix == "json", std::nullopt, false};
            const std::string text = test::readFile(fs::path(info.absoluteFilePath().toStdString()));
            if (!file.json) {
                pugi::xml_document document;
                if (!document.load_buffer(text.data(), text.size())) file.unreadableCat = true;
                else if (const pugi::xml_node root = document.child("catalogue")) file.id = root.attribute("id").value();
            } else {
                try {
                    const auto json = nlohmann::ordered_json::parse(text);
                    if (json.is_object()) {
                        auto id = json.contains("id") ? json["id"] : nlohmann::ordered_json();
                        if (id.is_null() && json.contains("catalogue") && json["catalogue"].is_object())
                            id = json["catalogue"].value("id", nlohmann::ordered_json());
                        if (id.is_string()) file.id = id.get<std::string>();
                    }
                } catch (const std::exception&) {
                }
            }
            files.push_back(std::move(file));
        }
    }
    std::optional<QString> find(const std::string& id) const {
        for (const File& file : files) {
            if (file.unreadableCat) return std::nullopt;
            if (file.id == id) return file.path;
        }
        return std::nullopt;
    }
    std::set<std::string> ids() const {
        std::set<std::string> out;
        for (const File& file : files)
            if (file.id) out.insert(*file.id);
        return out;
    }
};

class CatalogueIdIndexTest : public ::testing::Test {
protected:
    QString systemDir(const std::string& repository) const {
        return dataDir.filePath(QString::fromStdString("BSData/" + repository + "_main"));
    }
    // The repository's files copied into the data folder, as an install lays them out.
    QString install(const fs::path& source, const std::string& repository) {
        const QString target = systemDir(repository);
        QDir().mkpath(target);
        for (const auto& entry : fs::directory_iterator(source))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), fs::path(target.toStdString()) / entry.path().filename());
        return target;
    }
    std::optional<QString> search(const std::string& id, const QString& directory) {
        return awaitFuture(catalogues.findCatalogueFileByTargetId(id, directory));
    }
    // Every id of the folder, ids that are not there and the ids of `extra`, searched for both ways.
    void expectSameAnswers(const QString& directory, const std::string& when, const std::set<std::string>& extra = {}) {
        const WholeFileSearch whole(directory);
        std::set<std::string> ids = whole.ids();
        ids.insert(extra.begin(), extra.end());
        ids.insert({"no-such-catalogue", ""});
        for (const std::string& id : ids)
            EXPECT_EQ(search(id, directory), whole.find(id)) << when << ": " << directory.toStdString() << " id " << id;
    }
    static void setModified(const QString& path, std::chrono::seconds later) {
        const fs::path native(path.toStdString());
        fs::last_write_time(native, fs::last_write_time(native) + later);
    }

    test::ScopedDataDirectory dataDir;
    CatalogueService catalogues;
};

// Every installed system: the whole folder's ids, then a file added, one rewritten (its id changed,
// once with a new size and once with the same size and a later time) and one removed.
TEST_F(CatalogueIdIndexTest, AnswersAsTheWholeFileSearchOnEveryInstalledSystemAsItsFilesChange) {
    const auto root = test::testDataDir();
    if (!root || !fs::is_directory(*root / "gamedata")) {
        TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found; set TALLYHORN_TEST_DATA";
    }
    std::size_t systems = 0;
    for (const char* repository : {"wh40k-10e", "wh40k-11e", "gaslands", "horus-heresy-3rd-edition",
                                   "age-of-sigmar-4th", "wh40k-killteam"}) {
        const fs::path source = *root / "gamedata" / repository;
        if (!fs::is_directory(source)) {
            if (test::testDataRequired()) ADD_FAILURE() << repository << " missing";
            continue;
        }
        ++systems;
        const QString directory = install(source, repository);
        expectSameAnswers(directory, "installed");

        const WholeFileSearch installed(directory);
        ASSERT_FALSE(installed.files.empty()) << repository;
        const bool json = installed.files.front().json;
        const QString added = directory + (json ? "/Added.json" : "/Added.cat");
        StagingPaths::writeFile(added, json ? R"({"catalogue":{"name":"Added","id":"added-1"}})"
                                            : R"(<?xml version="1.0"?><catalogue id="added-1" name="Added"/>)");
        expectSameAnswers(directory, "added", {"added-1"});

        // The first file with an id takes another one; the old id is then asked for again.
        const auto changed = std::find_if(installed.files.begin(), installed.files.end(),
                                          [](const WholeFileSearch::File& f) { return f.id && !f.id->empty(); });
        ASSERT_NE(changed, installed.files.end());
        const std::string oldId = *changed->id;
        std::string text = test::readFile(fs::path(changed->path.toStdString()));
        const std::string quoted = "\"" + oldId + "\"";
        const std::string member = (json ? "\"id\": " : " id=") + quoted;
        std::string::size_type at = text.find(member);
        ASSERT_NE(at, std::string::npos) << repository;
        at += member.size() - quoted.size();
        text.replace(at, quoted.size(), "\"" + oldId + "-changed\"");
        StagingPaths::writeFile(changed->path, QByteArray::fromStdString(text));
        expectSameAnswers(directory, "changed", {oldId, oldId + "-changed"});
        // Same size, only a later time: "-changed" becomes "-chanGed".
        text.replace(at, quoted.size() + 8, "\"" + oldId + "-chanGed\"");
        StagingPaths::writeFile(changed->path, QByteArray::fromStdString(text));
        setModified(changed->path, std::chrono::seconds(2));
        expectSameAnswers(directory, "changed, same size", {oldId, oldId + "-changed", oldId + "-chanGed"});

        ASSERT_TRUE(QFile::remove(changed->path));
        expectSameAnswers(directory, "removed", {oldId, oldId + "-chanGed"});
    }
    if (systems == 0) TALLYHORN_SKIP_WITHOUT_DATA() << "no game data folder found";
}

// The first search of a folder reads the files on a worker, not on the caller's loop; a search
// for an id no file has, repeated while the files are unchanged, reads and parses none of them,
// and after one file changes only that one is read again.
TEST_F(CatalogueIdIndexTest, ARepeatedSearchReadsNoUnchangedFile) {
    const QString directory = systemDir("sys");
    StagingPaths::writeFile(directory + "/A.cat", R"(<catalogue id="a" name="A"/>)");
    StagingPaths::writeFile(directory + "/B.json", R"({"catalogue":{"entryLinks":[{"id":"x"}],"id":"b"}})");
    StagingPaths::writeFile(directory + "/C.cat", R"(<catalogue id="c" name="C"/>)");
    InstalledDataIndex& index = catalogues.installedData();

    const std::size_t before = index.rootsRead();
    auto first = catalogues.findCatalogueFileByTargetId("missing", directory);
    EXPECT_FALSE(first.isReady()) << "the folder's files were read on the calling thread";
    EXPECT_EQ(awaitFuture(first), std::nullopt);
    const std::size_t afterFirst = index.rootsRead();
    const std::size_t parsedAfterFirst = index.wholeFilesParsed();
    EXPECT_EQ(afterFirst - before, 3u);

    for (const std::string id : {"missing", "missing", "b"}) {
        auto again = catalogues.findCatalogueFileByTargetId(id, directory);
        EXPECT_TRUE(again.isReady()) << id;
        EXPECT_EQ(awaitFuture(again), id == "b" ? std::optional<QString>(directory + "/B.json") : std::nullopt);
    }
    EXPECT_EQ(index.rootsRead(), afterFirst);
    EXPECT_EQ(index.wholeFilesParsed(), parsedAfterFirst);

    StagingPaths::writeFile(directory + "/C.cat", R"(<catalogue id="missing" name="C"/>)");
    EXPECT_EQ(search("missing", directory), std::optional<QString>(directory + "/C.cat"));
    EXPECT_EQ(index.rootsRead(), afterFirst + 1);

    // What other lookups may ask of it: every file's id, and a renewal that reads only what changed.
    StagingPaths::writeFile(directory + "/D.json", R"({"catalogue":{"id":7}})");
    EXPECT_EQ(index.renew(directory), 1u);
    EXPECT_EQ(index.renew(directory), 0u);
    using Ids = std::vector<std::pair<QString, std::optional<std::string>>>;
    EXPECT_EQ(index.catalogueIds(directory), (Ids{{directory + "/A.cat", "a"}, {directory + "/B.json", "b"},
                                                  {directory + "/C.cat", "missing"}, {directory + "/D.json", std::nullopt}}));
}

}  // namespace
}  // namespace tallyhorn
