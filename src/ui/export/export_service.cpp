/*
 * Turns an army list into text, JSON, a roster archive or a PDF in two steps: a build method makes
 * the content, and an export method gives it a file name, passes it to the platform service and
 * turns a thrown error into a message. The builders read the list through the open documents'
 * rules state and carry on with less detail when the list services are missing; only the roster
 * archive refuses to run. Waits go through lifetime_.guard because the code after them still uses
 * members of the service. What is needed from a document is looked up close to its use, since the
 * document can close during a wait.
 */
#include "ui/export/export_service.h"

#include "app/export/export_files.h"
#include "app/export/link_opener.h"
#include "app/export/outside_services.h"
#include "app/lists/list_lifecycle.h"
#include "app/settings/preference_source.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/gamedata/game_data_ids.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/rules/rules_state.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_host.h"
#include "app/base/service_registry.h"
#include "core/export/pdf_layout.h"
#include "core/export/roster_json.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/building/association_slots.h"
#include "core/util/log.h"
#include "ui/export/pdf_writer.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/platform_service.h"

#include <QtWidgets/QApplication>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Without a state of the list no catalogue is there to fit the per-model upgrades to: the list goes as it is.
ArmyList exportCopy(RulesState* state, const ArmyList& list) {
    return state ? AssociationService(*state).prepareForExport(list) : list;
}

// Gives the base name without an extension; each caller adds its own ending.
QString listName(const ArmyList& list) { return ExportFiles::safeBaseName(QString::fromStdString(list.name)); }

// The exception's text reaches both the log and the user, so a message thrown in an export must be
// readable: a missing platform ends as "Failed to export PDF: No platform service".
void reportFailure(const std::string& logName, const QString& userPrefix, const std::exception& e) {
    Log::error("[ExportService] " + logName + " export failed: " + e.what());
    AppSnackbar::error(QStringLiteral("Export Failed"), userPrefix + QString::fromUtf8(e.what()));
}

// Counts a running export for the busy indicator.
struct Busy {
    // Refers to the service's own counter, so that isBusy() sees the change at once.
    int& count;
    explicit Busy(int& c) : count(c) {
        ++count;
        // Qt keeps override cursors on a stack, so each set needs exactly one restore. With two
        // exports running the count is 2, and the busy cursor stays until both guards are gone.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~Busy() {
        --count;
        QApplication::restoreOverrideCursor();
    }
};

}  // namespace

ExportService::ExportService() : ExportService(Dependencies{}) {}

// Given dependencies win over registered ones. A lookup can still leave a null, which is why later
// code asks hasListServices() or tests deps_.platform before use.
ExportService::ExportService(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.pipeline) deps_.pipeline = ServiceRegistry::shared().find<EditPipeline>();
    if (!deps_.lists) deps_.lists = ServiceRegistry::shared().find<ListLifecycle>();
    if (!deps_.preferences) deps_.preferences = ServiceRegistry::shared().find<PreferenceSource>();
    if (!deps_.platform) deps_.platform = ServiceRegistry::shared().find<PlatformService>();
    if (!deps_.listLink) {
        // The provider may outlive a wait: it holds the list by a copy of its own.
        std::weak_ptr<bool> alive = alive_;
        // The service alone owns alive_, so an expired pointer means that `this` is gone. The test
        // must stay ahead of the call to interactiveListLink; a late caller then gets no link.
        deps_.listLink = [this, alive](const ArmyList& list) -> Future<std::optional<std::string>> {
            if (alive.expired()) return Future<std::optional<std::string>>::ready(std::nullopt);
            return interactiveListLink(std::make_shared<const ArmyList>(list.copyWith({})));
        };
    }
}

// Without the list services the result is empty, not an error, and the layouts are built without
// category names. The order of the pipeline's categories is kept.
std::vector<std::string> ExportService::displayCategoryNames(const ArmyList& list) {
    std::vector<std::string> names;
    if (!hasListServices()) return names;
    for (const auto& c : deps_.pipeline->displayCategoriesFor(&list)) names.push_back(c.name);
    return names;
}

// Points into the documents' own state and owns nothing. Look it up again after a wait instead of
// keeping the pointer, as the document may have closed.
RulesState* ExportService::stateOf(const ArmyList& list) const {
    return hasListServices() ? &deps_.pipeline->documents().stateOf(list) : nullptr;
}

// The callbacks hold `this` and plain pointers, so the exporter must not be kept. Its one user
// here builds it, runs it and drops it in a single expression.
RosterTextExporter ExportService::textExporterFor(const ArmyList& exported) {
    RosterTextExporter::Providers p;
    p.categoriesProvider = [this](const ArmyList& l) { return displayCategoryNames(l); };
    EditPipeline* pipeline = hasListServices() ? deps_.pipeline : nullptr;
    PreferenceSource* preferences = hasListServices() ? deps_.preferences : nullptr;
    // The exported list's own state, which holds the game data it was opened with and its shared
    // lists: a list shown beside another one under edit is not read in the editor's.
    RulesState* state = stateOf(exported);
    p.exportPreparer = [state](const ArmyList& l) { return exportCopy(state, l); };
    // Captures the id by value and searches on each call. A list that is not open, or whose
    // document is deleted, gives null.
    p.currentListProvider = [pipeline, id = exported.id]() -> const ArmyList* {
        const auto open = pipeline ? pipeline->documents().find(id) : nullptr;
        return open && !open->isDeleted() ? open->list().get() : nullptr;
    };
    p.playerNameProvider = [preferences] { return preferences ? preferences->preferences().stringRx(Prefs::playerName).value().toStdString() : std::string(); };
    p.teamNameProvider = [preferences] { return preferences ? preferences->preferences().stringRx(Prefs::teamName).value().toStdString() : std::string(); };
    // Lists the groups of a selection's entry as id and name pairs, each parent before its
    // children: a group A holding B, followed by a sibling C, gives A, B, C.
    p.optionGroupNames = [state](const Selection& s) {
        std::vector<std::pair<std::string, std::string>> out;
        if (!state) return out;
        const SelectionEntry& entry = state->getSharedEntryForSelection(s);
        // An entry with a blank id counts as not found, so no groups are given.
        if (entry.id.empty()) return out;
        std::function<void(const SharedList<SelectionEntryGroup>&)> walk = [&](const SharedList<SelectionEntryGroup>& groups) {
            for (const auto& g : groups) {
                out.emplace_back(g.id, g.name);
                walk(g.selectionEntryGroups);
            }
        };
        walk(entry.selectionEntryGroups);
        return out;
    };
    // Ignores its argument on purpose: a prepared copy of the list must resolve to the same state
    // as the exported list itself.
    p.rulesStateOf = [state](const ArmyList&) -> RulesHost* { return state; };
    return RosterTextExporter(std::move(p));
}

Future<std::string> ExportService::generateTextExport(std::shared_ptr<const ArmyList> list, std::string layout,
                                                      TextExportOptions options) {
    // Only the "wtc" layout asks for a link, and only when the caller neither declined it nor
    // supplied one. A layout such as "short" goes straight to the exporter.
    if (layout == "wtc" && !options.skipWebLink && deps_.listLink && !options.listLink) {
        // Named first: GCC 12 destroys a temporary of a co_await expression twice.
        Future<std::optional<std::string>> linking = deps_.listLink(*list);
        // An empty answer leaves the option unset, and the text is still generated without a link.
        options.listLink = co_await lifetime_.guard(linking);
    }
    // The exporter is made after the wait, so it reads the state the list has now and not one from
    // before the user answered.
    co_return textExporterFor(*list).generateTextExport(*list, layout, options);
}

void ExportService::offerFile(const QString& fileName, const QByteArray& bytes, const QString& defaultExtension) {
    const QString path = ExportFiles::writeTemporaryFile(fileName, bytes);
    // Set up before the platform check, so the file is removed on the throw as well as on return.
    // The platform must therefore be done with the path when shareFiles returns.
    struct Remove {
        QString path;
        ~Remove() { ExportFiles::removeTemporaryFile(path); }
    } remove{path};
    if (!deps_.platform) throw std::runtime_error("No platform service");
    deps_.platform->shareFiles({path}, defaultExtension);
}

// The behavior string is passed on as the layout name, so "wtc" may first wait for the link.
Future<void> ExportService::exportText(std::shared_ptr<const ArmyList> list, std::string behavior, bool includeUndeployed) {
    try {
        TextExportOptions options;
        options.includeUndeployed = includeUndeployed;
        // Named first: GCC 12 destroys a braced temporary of a co_await expression twice.
        Future<std::string> generating = generateTextExport(list, behavior, options);
        const std::string text = co_await lifetime_.guard(generating);
        const QString path = ExportFiles::writeTemporaryFile(listName(*list) + QStringLiteral(".txt"), QByteArray::fromStdString(text));
        if (!deps_.platform) throw std::runtime_error("No platform service");
        deps_.platform->shareText(QString::fromStdString(text));
        ExportFiles::removeTemporaryFile(path);
    } catch (const std::exception& e) {
        reportFailure("Roster text", QStringLiteral("Failed to export roster text: "), e);
    }
}

nlohmann::ordered_json ExportService::buildRosterJson(const ArmyList& list) {
    RulesState* state = stateOf(list);
    const ArmyList copy = exportCopy(state, list);
    RosterJson::GroupNames names;
    // Without a state the map stays empty and the JSON is built with no group names.
    if (state) names = RosterJson::groupNameMap(state->sharedData().sharedSelectionEntryGroups.items());
    return RosterJson::build(copy, names);
}

Future<void> ExportService::exportRosterJson(std::shared_ptr<const ArmyList> list) {
    try {
        // Dumping throws on text that is not valid UTF-8; inside the try that becomes the failure
        // message.
        const std::string text = buildRosterJson(*list).dump(2);
        offerFile(listName(*list) + QStringLiteral(".json"), QByteArray::fromStdString(text), QStringLiteral(".json"));
    } catch (const std::exception& e) {
        reportFailure("Roster JSON", QStringLiteral("Failed to export roster JSON: "), e);
    }
    // Nothing here waits, so this statement is what makes the function a coroutine and produces
    // its Future.
    co_return;
}

// The roster content comes from the saved file found by the list's id; the list passed in supplies
// only that id and the names. With no open document the game system stays blank.
Future<void> ExportService::exportRoszFile(std::shared_ptr<const ArmyList> list) {
    try {
        if (!hasListServices()) throw std::runtime_error("Roster file not found");
        // Other builders know the game system by its file's id, not by the installed folder.
        RosterFileWriter::GameSystemFile system;
        // An open list's document holds the game system it was opened with.
        if (const auto open = deps_.pipeline->documents().find(list->id); open && !open->isDeleted())
            if (const GameSystem* own = open->rulesState().gameSystem()) system = {own->id, own->name, ""};
        // The state is looked up when the saved file is read: the list's document may close meanwhile.
        const std::string xml = co_await lifetime_.guard(ExportFiles::savedExportXml(
            deps_.lists->listStore(), list->id,
            [pipeline = deps_.pipeline](const ArmyList& l) { return exportCopy(&pipeline->documents().stateOf(l), l); }, std::move(system)));
        offerFile(listName(*list) + QStringLiteral(".rosz"), ExportFiles::roszBytes(QString::fromStdString(list->name), xml),
                  QStringLiteral(".rosz"));
    } catch (const std::exception& e) {
        reportFailure("ROSZ", QStringLiteral("Failed to export roster: "), e);
    }
}

ArmySummaryData ExportService::armySummaryData(const ArmyList& list) {
    return army_summary::buildArmySummaryData(PdfLayout::collectSortedSelections(list, displayCategoryNames(list)));
}

// Gathers all it needs from the list and the rules state into plain values first, then draws in
// the background. The blocks point at selections, so the list must stay alive until their texts
// are built.
Future<ExportService::ListPdf> ExportService::buildListPdf(const ArmyList& list) {
    std::vector<PdfUnitBlock> blocks = PdfLayout::buildBlocks(list, displayCategoryNames(list));
    Log::debug("Total selections found: " + std::to_string(blocks.size()));
    // Needs the whole set of blocks, so it runs before the loop that fills and empties them one by
    // one.
    const auto common = PdfLayout::commonNames(blocks);
    CoreRules core;
    if (RulesState* state = stateOf(list)) {
        core.names = state->sharedData().coreRuleNames;
        core.ids = state->sharedData().coreRuleIds;
    }
    // Only the open copy of this same list may stand in for it.
    const auto open = hasListServices() ? deps_.pipeline->documents().find(list.id) : nullptr;
    // Holding the shared pointer keeps the open list alive for the whole loop, where `current` is
    // only a plain pointer to it.
    const std::shared_ptr<ArmyList> openList = open && !open->isDeleted() ? open->list() : nullptr;
    const ArmyList* current = openList.get();
    ListPdf result;
    std::vector<PdfUnitBlock> printable;
    for (auto& b : blocks) {
        // Caught per unit, so one failure costs only that unit: if the third of ten blocks throws,
        // nine are printed and one is reported missing.
        try {
            PdfLayout::buildUnitBlockContent(b, current ? *current : list, common, core);
            b.selections.clear();  // the drawing thread reads texts only
            printable.push_back(std::move(b));
        } catch (const std::exception& e) {
            Log::error(std::string("Error building PDF selection: ") + e.what());
            std::string names;
            // The selections are cleared only after a successful build, so their names are still
            // here. Selections A and B give "A + B"; null ones are skipped.
            for (const Selection* s : b.selections)
                if (s) names += (names.empty() ? "" : " + ") + s->name;
            result.missingUnits.push_back(names.empty() ? std::string("(unnamed unit)") : names);
        }
    }
    const std::string header = RosterTextExporter::buildRosterHeaderTitle(list, false);
    std::vector<std::string> lines = PdfLayout::headerLines(list);
    // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
    Future<QByteArray> drawing = pdf_writer::inBackground([header, lines = std::move(lines), printable = std::move(printable)] {
        return pdf_writer::writeListPdf(header, printable, lines);
    });
    // The drawing job owns its data: the header was copied and the lines and blocks were moved
    // into it, so neither of those may be read here any more.
    result.bytes = co_await lifetime_.guard(drawing);
    co_return result;
}

Future<QByteArray> ExportService::buildSummaryPdf(const ArmyList& list) {
    const ArmySummaryData data = armySummaryData(list);
    Log::debug("Army summary rows: " + std::to_string(data.unitRows.size()) + " units, " + std::to_string(data.rangedRows.size()) +
               " ranged, " + std::to_string(data.meleeRows.size()) + " melee");
    const std::string header = homebrewListDisplayName(list.name, list.catalogue);
    auto tables = PdfLayout::summaryTables(data);
    Future<QByteArray> drawing = pdf_writer::inBackground(
        [header, tables = std::move(tables)] { return pdf_writer::writeSummaryPdf(header, tables); });
    co_return co_await lifetime_.guard(drawing);
}

// Holds the list by shared pointer across the wait, because buildListPdf takes it by reference
// only.
Future<void> ExportService::exportPdf(std::shared_ptr<const ArmyList> list) {
    try {
        // Declared inside the try, so on an error the cursor is restored before the failure
        // message is shown.
        Busy busy(busy_);
        const ListPdf pdf = co_await lifetime_.guard(buildListPdf(*list));
        offerFile(listName(*list) + QStringLiteral(".pdf"), pdf.bytes, QStringLiteral(".pdf"));
        // Checked after the file is offered, so the user gets the document first and then the
        // names it lacks.
        if (!pdf.missingUnits.empty()) {
            // The rest of the document is good; the user learns what it lacks.
            QStringList names;
            for (const auto& n : pdf.missingUnits) names << QString::fromStdString(n);
            AppSnackbar::error(QStringLiteral("PDF Incomplete"),
                               QStringLiteral("These units could not be printed: ") + names.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        reportFailure("PDF", QStringLiteral("Failed to export PDF: "), e);
    }
}

Future<void> ExportService::exportArmySummaryPdf(std::shared_ptr<const ArmyList> list) {
    try {
        Busy busy(busy_);
        const QByteArray bytes = co_await lifetime_.guard(buildSummaryPdf(*list));
        // The suffix keeps the two PDFs of one list apart: base name X gives X.pdf and
        // X_summary.pdf.
        offerFile(listName(*list) + QStringLiteral("_summary.pdf"), bytes, QStringLiteral(".pdf"));
    } catch (const std::exception& e) {
        reportFailure("Army Summary PDF", QStringLiteral("Failed to export Army Summary PDF: "), e);
    }
}

}  // namespace tallyhorn
