// The folders of src/core, src/app and src/ui include one another only as docs/layering.md allows:
// the core forms no cycle, and app and ui none beyond the includes their tables list as known
// exceptions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

namespace fs = std::filesystem;

// Folder to the folders it includes, each with one include that shows it ("file -> header").
using FolderIncludes = std::map<std::string, std::map<std::string, std::string>>;
// Folder to the folders its row of the table allows.
using LayerTable = std::map<std::string, std::set<std::string>>;

struct LayerScan {
    std::set<std::string> folders;
    FolderIncludes includes;
    std::vector<std::string> upwardLayerIncludes;  // includes of a higher layer (app/ or ui/ from the core)
};

// The layers above one: the core is below app, app below ui.
std::vector<std::string> layersAbove(const std::string& layer) {
    if (layer == "core") return {"app/", "ui/"};
    if (layer == "app") return {"ui/"};
    return {};
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The path of a quoted #include on the line; empty when the line is none.
std::string quotedInclude(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    const auto open = line.find('"', at + 7);
    if (open == std::string::npos) return {};
    const auto close = line.find('"', open + 1);
    return close == std::string::npos ? std::string{} : line.substr(open + 1, close - open - 1);
}

// The row name of the files directly in src/<layer>.
constexpr const char* kRootFolder = "(root)";

// Every header and source below src/<layer>, grouped by its top-level folder there.
LayerScan scanLayer(const fs::path& src, const std::string& layer) {
    LayerScan scan;
    const fs::path root = src / layer;
    const std::vector<std::string> above = layersAbove(layer);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const auto ext = item.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        const fs::path rel = fs::relative(item.path(), root);
        // The files of the layer's own root form a folder of their own, with a row like any other.
        const std::string folder = std::distance(rel.begin(), rel.end()) < 2 ? std::string(kRootFolder) : rel.begin()->string();
        scan.folders.insert(folder);
        std::ifstream in(item.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::string path = quotedInclude(line);
            if (path.empty()) continue;
            const std::string shown = rel.generic_string() + " -> " + path;
            if (std::any_of(above.begin(), above.end(), [&](const std::string& p) { return path.starts_with(p); })) {
                scan.upwardLayerIncludes.push_back(shown);
                continue;
            }
            const std::string prefix = layer + "/";
            if (!path.starts_with(prefix)) continue;
            const auto slash = path.find('/', prefix.size());
            const std::string target = slash == std::string::npos ? std::string(kRootFolder) : path.substr(prefix.size(), slash - prefix.size());
            if (target != folder) scan.includes[folder].try_emplace(target, shown);
        }
    }
    return scan;
}

// The rows of the first table headed "| <firstColumn> | may include |": each folder with the names of
// the column `column` (1: what it may include; 2, where the table has it: its known exceptions).
LayerTable parseLayerTable(const std::string& markdown, const std::string& firstColumn = "folder", std::size_t column = 1) {
    LayerTable table;
    std::istringstream in(markdown);
    std::string line;
    bool inTable = false;
    auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        std::string cell;
        std::istringstream parts(row.substr(row.find('|') + 1));
        while (std::getline(parts, cell, '|')) out.push_back(trimmed(cell));
        if (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    };
    while (std::getline(in, line)) {
        const std::string row = trimmed(line);
        if (!inTable) {
            if (row.starts_with("|")) {
                const auto head = cells(row);
                inTable = head.size() >= 2 && head[0] == firstColumn && head[1] == "may include";
            }
            continue;
        }
        if (!row.starts_with("|")) break;
        const auto columns = cells(row);
        if (columns.empty() || columns[0].starts_with("---")) continue;
        auto& allowed = table[columns[0]];
        if (columns.size() <= column) continue;
        std::istringstream names(columns[column]);
        std::string name;
        while (std::getline(names, name, ','))
            if (!trimmed(name).empty()) allowed.insert(trimmed(name));
    }
    return table;
}

// What the sources do that the table does not allow, nor lists as a known exception, one line each.
std::vector<std::string> layeringFaults(const LayerScan& scan, const LayerTable& table, const LayerTable& exceptions = {}) {
    std::vector<std::string> faults;
    for (const auto& folder : scan.folders)
        if (!table.count(folder)) faults.push_back("folder '" + folder + "' has no row in the table");
    for (const auto& [folder, targets] : scan.includes) {
        const auto row = table.find(folder);
        const auto known = exceptions.find(folder);
        for (const auto& [target, shown] : targets)
            if (row != table.end() && !row->second.count(target) && (known == exceptions.end() || !known->second.count(target)))
                faults.push_back(folder + " may not include " + target + ": " + shown);
    }
    for (const auto& shown : scan.upwardLayerIncludes) faults.push_back("a higher layer is included: " + shown);
    return faults;
}

// The strongly connected components of more than one folder, each sorted, in sorted order.
std::vector<std::vector<std::string>> folderCycles(const std::map<std::string, std::set<std::string>>& edges) {
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (const auto it = edges.find(v); it != edges.end()) {
            for (const auto& w : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.push_back(w);
        } while (w != v);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            out.push_back(std::move(component));
        }
    };
    for (const auto& [v, targets] : edges)
        if (!index.count(v)) visit(v);
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::set<std::string>> edgesOf(const FolderIncludes& includes) {
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [folder, targets] : includes)
        for (const auto& [target, shown] : targets) edges[folder].insert(target);
    return edges;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "\n") + item;
    return out;
}

fs::path projectRoot() { return fixturesDir().parent_path().parent_path(); }

TEST(CoreLayering, EveryIncludeOfTheCoreIsOneItsFolderRowAllows) {
    const fs::path root = projectRoot();
    const LayerTable table = parseLayerTable(readFile(root / "docs" / "layering.md"));
    ASSERT_GE(table.size(), 6u) << "the table of docs/layering.md was not found";
    const LayerScan scan = scanLayer(root / "src", "core");
    // A scan that finds nothing would pass; the core's folders include each other widely.
    ASSERT_GE(scan.includes.size(), 6u);
    EXPECT_EQ(joined(layeringFaults(scan, table)), "");
}

TEST(CoreLayering, NeitherTheTableNorTheCoreIncludesHaveACycle) {
    const fs::path root = projectRoot();
    const LayerTable table = parseLayerTable(readFile(root / "docs" / "layering.md"));
    EXPECT_EQ(folderCycles(table), std::vector<std::vector<std::string>>{}) << "the table itself";
    const LayerScan scan = scanLayer(root / "src", "core");
    EXPECT_EQ(folderCycles(edgesOf(scan.includes)), std::vector<std::vector<std::string>>{}) << "the sources";
}

// The checker on a small tree of its own: a lower folder that includes a higher one is named with
// the include, the pair is one cycle, and a folder without a row and an app include are reported.
TEST(CoreLayering, CheckerNamesABackwardIncludeItsCycleAndAFolderWithoutARow) {
    const fs::path tree = fs::temp_directory_path() / ("tallyhorn-layering-" + std::to_string(::getpid()));
    fs::remove_all(tree);
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((tree / rel).parent_path());
        std::ofstream(tree / rel) << text;
    };
    write("src/core/low/a.h", "#pragma once\n#include <vector>\n#include \"core/low/b.h\"\n");
    write("src/core/low/a.cpp", "#include \"core/low/a.h\"\n  #  include \"core/high/c.h\"\n");
    write("src/core/high/c.h", "#pragma once\n#include \"core/low/a.h\"\n");
    write("src/core/high/nested/d.cpp", "#include \"core/high/c.h\"\n#include \"app/shell/x.h\"\n");
    write("src/core/stray/e.h", "#include \"core/low/a.h\"\n");
    write("src/core/top.cpp", "#include \"core/top.h\"\n#include \"core/high/c.h\"\n");
    const LayerTable table = parseLayerTable("intro\n\n| folder | may include |\n|---|---|\n| low | |\n| high | low |\n\n"
                                             "| folder | may include |\n|---|---|\n| stray | low |\n");
    const LayerScan scan = scanLayer(tree / "src", "core");
    fs::remove_all(tree);

    EXPECT_EQ(table, (LayerTable{{"low", {}}, {"high", {"low"}}}));
    EXPECT_EQ(joined(layeringFaults(scan, table)),
              "folder '(root)' has no row in the table\n"
              "folder 'stray' has no row in the table\n"
              "low may not include high: low/a.cpp -> core/high/c.h\n"
              "a higher layer is included: high/nested/d.cpp -> app/shell/x.h");
    EXPECT_EQ(folderCycles(edgesOf(scan.includes)), (std::vector<std::vector<std::string>>{{"high", "low"}}));
    EXPECT_EQ(folderCycles(table), std::vector<std::vector<std::string>>{});
}

// The includes of the sources less those a table lists as known exceptions.
std::map<std::string, std::set<std::string>> edgesOutside(const FolderIncludes& includes, const LayerTable& exceptions) {
    auto edges = edgesOf(includes);
    for (const auto& [folder, targets] : exceptions)
        for (const auto& target : targets)
            if (const auto it = edges.find(folder); it != edges.end()) it->second.erase(target);
    return edges;
}

// The services and the user interface each have a table of their own, headed by the layer's name.
struct ServiceLayer {
    std::string layer;
    std::string heading;
    std::size_t minFolders;  // a table or scan smaller than this was not found
};
const ServiceLayer kServiceLayers[] = {{"app", "app folder", 15}, {"ui", "ui folder", 15}};

TEST(ServiceLayering, EveryIncludeOfAppAndUiIsOneItsRowAllowsOrAKnownException) {
    const fs::path root = projectRoot();
    const std::string markdown = readFile(root / "docs" / "layering.md");
    for (const auto& [layer, heading, minFolders] : kServiceLayers) {
        SCOPED_TRACE(layer);
        const LayerTable table = parseLayerTable(markdown, heading);
        const LayerTable exceptions = parseLayerTable(markdown, heading, 2);
        ASSERT_GE(table.size(), minFolders) << "the table \"" << heading << "\" of docs/layering.md was not found";
        const LayerScan scan = scanLayer(root / "src", layer);
        ASSERT_GE(scan.includes.size(), minFolders);
        EXPECT_EQ(joined(layeringFaults(scan, table, exceptions)), "");
        EXPECT_EQ(folderCycles(table), std::vector<std::vector<std::string>>{}) << "the table itself";
        // The exceptions are what keeps a cycle: without them the sources have none.
        EXPECT_EQ(folderCycles(edgesOutside(scan.includes, exceptions)), std::vector<std::vector<std::string>>{});
    }
}

// The checker on a small services tree: an include that the row lists as a known exception passes,
// an unlisted one in the same folder is named, and a ui include from app is a higher layer while
// the core below is free to include.
TEST(ServiceLayering, CheckerPassesAKnownExceptionAndNamesEveryOtherBackwardInclude) {
    const fs::path tree = fs::temp_directory_path() / ("tallyhorn-app-layering-" + std::to_string(::getpid()));
    fs::remove_all(tree);
    auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((tree / rel).parent_path());
        std::ofstream(tree / rel) << text;
    };
    write("src/app/base/cell.h", "#pragma once\n#include \"core/util/log.h\"\n");
    write("src/app/lists/store.cpp", "#include \"app/base/cell.h\"\n#include \"app/shell/controller.h\"\n");
    write("src/app/lists/sync_use.cpp", "#include \"app/games/tournament.h\"\n");
    write("src/app/games/tournament.h", "#include \"app/lists/store.h\"\n#include \"ui/base/root.h\"\n");
    write("src/app/shell/controller.h", "#include \"app/lists/store.h\"\n#include \"app/games/tournament.h\"\n");
    const std::string markdown =
        "| folder | may include |\n|---|---|\n| util | |\n\n"
        "| app folder | may include | known exceptions |\n|---|---|---|\n"
        "| base | | |\n| lists | base | shell |\n| games | lists | |\n| shell | games, lists, base | |\n";
    const LayerTable table = parseLayerTable(markdown, "app folder");
    const LayerTable exceptions = parseLayerTable(markdown, "app folder", 2);
    const LayerScan scan = scanLayer(tree / "src", "app");
    fs::remove_all(tree);

    EXPECT_EQ(table, (LayerTable{{"base", {}}, {"lists", {"base"}}, {"games", {"lists"}}, {"shell", {"games", "lists", "base"}}}));
    EXPECT_EQ(exceptions, (LayerTable{{"base", {}}, {"lists", {"shell"}}, {"games", {}}, {"shell", {}}}));
    EXPECT_EQ(joined(layeringFaults(scan, table, exceptions)),
              "lists may not include games: lists/sync_use.cpp -> app/games/tournament.h\n"
              "a higher layer is included: games/tournament.h -> ui/base/root.h");
    // Without the exceptions the shell include is named too.
    EXPECT_EQ(layeringFaults(scan, table).size(), 3u);
    EXPECT_EQ(folderCycles(edgesOutside(scan.includes, exceptions)), (std::vector<std::vector<std::string>>{{"games", "lists"}}));
}


// The code of a C++ source: comments and string and character literals blanked (lines kept), so
// that a search finds only what the code names.
std::string codeOf(const std::string& text) {
    std::string out = text;
    enum class In { code, line, block, text, character, raw } in = In::code;
    std::string rawEnd;  // ")delimiter\"" of a raw string
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const char next = i + 1 < out.size() ? out[i + 1] : '\0';
        auto blank = [&](std::size_t at) {
            if (out[at] != '\n') out[at] = ' ';
        };
        switch (in) {
            case In::code:
                if (c == '/' && next == '/') in = In::line, blank(i);
                else if (c == '/' && next == '*') in = In::block, blank(i), blank(++i);
                else if (c == 'R' && next == '"' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(out[i - 1])) || out[i - 1] == '_'))) {
                    const auto open = out.find('(', i + 2);
                    if (open == std::string::npos) break;
                    rawEnd = ")" + out.substr(i + 2, open - i - 2) + "\"";
                    for (std::size_t k = i + 1; k <= open; ++k) blank(k);
                    i = open;
                    in = In::raw;
                } else if (c == '"') in = In::text;
                else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1])))) in = In::character;
                break;
            case In::line:
                if (c == '\n') in = In::code;
                else blank(i);
                break;
            case In::block:
                if (c == '*' && next == '/') in = In::code, blank(i), blank(++i);
                else blank(i);
                break;
            case In::text:
            case In::character:
                if (c == '\\') blank(i), blank(++i);
                else if (c == (in == In::text ? '"' : '\'')) in = In::code;
                else blank(i);
                break;
            case In::raw:
                if (out.compare(i, rawEnd.size(), rawEnd) == 0) {
                    for (std::size_t k = 0; k + 1 < rawEnd.size(); ++k) blank(i + k);
                    i += rawEnd.size() - 1;
                    in = In::code;
                } else {
                    blank(i);
                }
                break;
        }
    }
    return out;
}

// Where the code of the sources under `paths` (folders or files, relative to `root`) names the
// identifier: "file:line", in path order.
std::vector<std::string> namingsOf(const fs::path& root, const std::vector<std::string>& paths, const std::string& name) {
    std::vector<fs::path> files;
    for (const auto& path : paths) {
        const fs::path at = root / path;
        if (fs::is_regular_file(at)) files.push_back(at);
        else if (fs::is_directory(at))
            for (const auto& item : fs::recursive_directory_iterator(at))
                if (item.is_regular_file() && (item.path().extension() == ".h" || item.path().extension() == ".cpp")) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> found;
    for (const auto& file : files) {
        std::istringstream lines(codeOf(readFile(file)));
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1))
                if ((at == 0 || !word(line[at - 1])) && (at + name.size() >= line.size() || !word(line[at + name.size()]))) {
                    found.push_back(fs::relative(file, root).generic_string() + ":" + std::to_string(number));
                    break;
                }
    }
    return found;
}

// The screens and services that are handed the services they use (or find them) and never the
// application controller; the controller stays the wiring of start, end, settings and sync.
const std::vector<std::string> kHandedTheirServices = {
    "src/ui/list_editor",
    "src/ui/unit_editor",
    "src/ui/view",
    "src/ui/library",
    "src/ui/export",
    "src/ui/settings",
    "src/ui/games",
    "src/ui/drumvale",
    "src/ui/snackbar_bridge.h",
    "src/ui/snackbar_bridge.cpp",
    "src/app/social",
    "src/app/shell/controller_sync_host.h",
    "src/app/shell/controller_sync_host.cpp",
};

TEST(ServiceLayering, TheScreensHandedTheirServicesNameNoController) {
    const fs::path root = projectRoot();
    for (const auto& path : kHandedTheirServices) EXPECT_TRUE(fs::exists(root / path)) << path << " is gone: update the list";
    EXPECT_EQ(joined(namingsOf(root, kHandedTheirServices, "AppController")), "");
}

// The search on a small tree: the controller named in code is found wherever it stands, and not
// in comments, strings, raw strings or a longer name.
TEST(ServiceLayering, ControllerSearchFindsCodeAndSkipsCommentsAndTexts) {
    const fs::path tree = fs::temp_directory_path() / ("tallyhorn-controller-search-" + std::to_string(::getpid()));
    fs::remove_all(tree);
    struct Case {
        const char* text;
        bool named;
    };
    const Case cases[] = {
        {"AppController* controller_;\n", true},
        {"#include \"ui/x.h\"\nvoid f() { auto* c = registry.find<AppController>(); }\n", true},
        {"class AppController;\n", true},
        {"int x = 1'000; AppController& c = g();\n", true},
        {"// AppController is not named here\nint x;\n", false},
        {"/* the AppController\n   goes */ int y;\n", false},
        {"Log::info(\"Registering from AppController\");\n", false},
        {"auto s = R\"json({\"AppController\": 1})json\"; char q = '\"';\n", false},
        {"AppControllerTest t; MyAppController m; AppController_x z;\n", false},
        {"const char* s = \"a \\\" AppController\"; AppController* p;\n", true},
    };
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string rel = "src/case" + std::to_string(i) + ".cpp";
        fs::create_directories((tree / rel).parent_path());
        std::ofstream(tree / rel) << cases[i].text;
        paths.push_back(rel);
        if (cases[i].named) {
            const std::string text = cases[i].text;
            const auto at = codeOf(text).find("AppController");
            expected.push_back(rel + ":" + std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')));
        }
    }
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> found = namingsOf(tree, paths, "AppController");
    // A folder is searched as a whole.
    const std::vector<std::string> inFolder = namingsOf(tree, {"src"}, "AppController");
    fs::remove_all(tree);
    EXPECT_EQ(joined(found), joined(expected));
    EXPECT_EQ(joined(inFolder), joined(expected));
    EXPECT_EQ(expected.size(), 5u);
}

}  // namespace
}  // namespace tallyhorn::test
