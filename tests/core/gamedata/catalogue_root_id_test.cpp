// The catalogue id read from a file's root alone gives what reading the whole file gives.
#include "core/gamedata/catalogue_root_id.h"

#include "support/test_data.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace tallyhorn {
namespace {

struct Case {
    const char* text;
    std::optional<std::string> id;
    bool error = false;
};

TEST(CatalogueRootIdTest, XmlRootElementsIdFromItsStartTag) {
    const Case cases[] = {
        {R"(<catalogue id="c1" name="N"><entries/></catalogue>)", "c1"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue name=\"N\" id=\"c1\"/>", "c1"},
        // A '>' inside quotes or a comment does not end the tag; entities and blanks read as a parse reads them.
        {R"(<?xml version="1.0"?><!-- a > b --><catalogue note="x > y" id='a&amp;b&#x41;'></catalogue>)", "a&bA"},
        {"<catalogue id=\"a\tb\"></catalogue>", "a b"},
        {R"(<!DOCTYPE catalogue [<!ENTITY e "v">]><catalogue id="d"></catalogue>)", "d"},
        {R"(<catalogue name="no id"></catalogue>)", ""},
        // A broken start tag fails as the whole file fails; a fault later in the file is not read.
        {R"(<catalogue id=)", std::nullopt, true},
        {R"(<catalogue id="late"><broken</catalogue>)", "late"},
        // Another root, or no element: no id.
        {R"(<gameSystem id="g"></gameSystem>)", std::nullopt},
        {R"(<gameSystem id="g"/><catalogue id="second"/>)", "second"},
        {"", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const CatalogueRootId read = CatalogueRootId::ofXmlText(c.text, "f.cat");
        EXPECT_EQ(read.id, c.id) << c.text;
        EXPECT_EQ(!read.error.empty(), c.error) << c.text << ": " << read.error;
        if (c.error) {
            EXPECT_EQ(read.error.rfind("Could not parse f.cat: ", 0), 0u) << read.error;
        }
    }
}

TEST(CatalogueRootIdTest, JsonIdMembersPastTheLargeOnes) {
    const Case cases[] = {
        {R"({"catalogue":{"entryLinks":[{"id":"entry","targetId":"t"}],"rules":{"id":"r"},"id":"c1","name":"N"}})", "c1"},
        // The top-level id wins unless absent or null; a non-text id is none.
        {R"({"catalogue":{"id":"c1"},"id":"top"})", "top"},
        {R"({"id":null,"catalogue":{"id":"c1"}})", "c1"},
        {R"({"id":5,"catalogue":{"id":"c1"}})", std::nullopt},
        {R"({"catalogue":{"id":7}})", std::nullopt},
        {R"({"catalogue":"c1"})", std::nullopt},
        // Repeated members count by their last occurrence; escaped keys and texts decode.
        {R"({"catalogue":{"id":"c1","id":"c2"}})", "c2"},
        {R"({"catalogue":{"id":"c1"},"catalogue":[]})", std::nullopt},
        {R"({"i\u0064":"e\u0073c"})", "esc"},
        {R"([{"id":"x"}])", std::nullopt},
        // Not valid JSON as a whole: no id.
        {R"({"catalogue":{"id":"c1"}} trailing)", std::nullopt, true},
        {R"({"catalogue":{"id":"c1","x":[1,2}})", std::nullopt, true},
        {R"({"catalogue":{"id":"c1")", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const CatalogueRootId read = CatalogueRootId::ofJsonText(c.text);
        EXPECT_EQ(read.id, c.id) << c.text;
        EXPECT_EQ(!read.error.empty(), c.error) << c.text << ": " << read.error;
    }
}

// Every real file: the id from its head is the id of the whole file, and no real head needs the
// whole parse.
TEST(CatalogueRootIdTest, RealFilesHeadsGiveTheirWholeFilesIds) {
    const auto root = test::testDataDir();
    if (!root || !std::filesystem::is_directory(*root / "gamedata")) {
        TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found; set TALLYHORN_TEST_DATA";
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*root / "gamedata")) {
        const auto extension = entry.path().extension();
        if (extension != ".cat" && extension != ".json") continue;
        ++files;
        const std::string text = test::readFile(entry.path());
        std::optional<std::string> whole;
        CatalogueRootId head;
        if (extension == ".cat") {
            pugi::xml_document document;
            ASSERT_TRUE(document.load_buffer(text.data(), text.size())) << entry.path();
            if (auto element = document.child("catalogue")) whole = element.attribute("id").value();
            head = CatalogueRootId::ofXmlFile(entry.path());
        } else {
            const auto json = nlohmann::ordered_json::parse(text);
            auto id = json.contains("id") ? json["id"] : nlohmann::ordered_json();
            if (id.is_null() && json.contains("catalogue") && json["catalogue"].is_object())
                id = json["catalogue"].value("id", nlohmann::ordered_json());
            if (id.is_string()) whole = id.get<std::string>();
            head = CatalogueRootId::ofJsonFile(entry.path());
        }
        EXPECT_EQ(head.id, whole) << entry.path();
        EXPECT_TRUE(head.error.empty()) << entry.path() << ": " << head.error;
        EXPECT_FALSE(head.wholeFileParsed) << entry.path();
    }
    EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace tallyhorn
