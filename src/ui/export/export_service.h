#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/export/army_summary.h"
#include "core/export/roster_text_exporter.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class AccountSession;
class EditPipeline;
class ListLifecycle;
class PreferenceSource;
class ArmyList;
class KeyValueStore;
class LinkOpener;
class OutsideUploads;
class PlatformService;
class RulesState;
struct SharedArmyList;
enum class OutsideViewer;

// The exports of a list: texts, roster JSON, the zipped roster file and the two PDFs. Each
// works on its own copy of the list, hands its file to the platform's save dialog or its text to
// the share dialog, and reports its own failures with a message; none changes the user's list.
class ExportService {
public:
    // The interactive list link of the "wtc" header; by default the service's own
    // interactiveListLink (a new web share, only once the user agreed to publish one).
    using ListLinkProvider = std::function<Future<std::optional<std::string>>(const ArmyList&)>;

    struct Dependencies {
        // Each the registered one when null; the exports that read the game data or the saved
        // file need all three.
        EditPipeline* pipeline = nullptr;        // the loaded game data and the open lists
        ListLifecycle* lists = nullptr;          // the saved files
        PreferenceSource* preferences = nullptr; // the player's and team's names
        PlatformService* platform = nullptr;   // the registered one when null
        ListLinkProvider listLink = nullptr;   // none: interactiveListLink
        AccountSession* account = nullptr;     // the registered cloud client when null
        LinkOpener* links = nullptr;           // the desktop's browser when null
        KeyValueStore* store = nullptr;        // KeyValueStore::to() when null
        // Asks the user; true for the confirming button (null: a message dialog).
        std::function<Future<bool>(QString title, QString message, QString confirm)> confirm = nullptr;
        // Whether the program is offline (null: ConnectivityUtils::isOffline).
        std::function<Future<bool>()> isOffline = nullptr;
    };

    ExportService();
    explicit ExportService(Dependencies deps);
    ~ExportService();

    Future<std::string> generateTextExport(std::shared_ptr<const ArmyList> list, std::string layout,
                                           TextExportOptions options = {});
    Future<void> exportText(std::shared_ptr<const ArmyList> list, std::string behavior = "short",
                            bool includeUndeployed = false);
    nlohmann::ordered_json buildRosterJson(const ArmyList& list);
    Future<void> exportRosterJson(std::shared_ptr<const ArmyList> list);
    Future<void> exportRoszFile(std::shared_ptr<const ArmyList> list);
    Future<void> exportPdf(std::shared_ptr<const ArmyList> list);
    Future<void> exportArmySummaryPdf(std::shared_ptr<const ArmyList> list);
    ArmySummaryData armySummaryData(const ArmyList& list);

    // The list PDF's bytes and the units that could not be printed (the export names them).
    struct ListPdf {
        QByteArray bytes;
        std::vector<std::string> missingUnits;
    };
    Future<ListPdf> buildListPdf(const ArmyList& list);
    Future<QByteArray> buildSummaryPdf(const ArmyList& list);

    std::vector<std::string> displayCategoryNames(const ArmyList& list);

    // ---- Outside viewers, uploads and the web share. Each reports its own failures.
    // The viewer's link with the list packed into it, after the user's "Open".
    Future<void> exportToViewer(std::shared_ptr<const ArmyList> list, OutsideViewer viewer);
    // The packed payload of a viewer, logging its sizes (empty for an empty text).
    static std::string compressToEncodedURIComponent(const std::string& text);
    // The payload text a viewer receives (roster JSON or the detailed layout).
    Future<std::string> viewerPayloadText(std::shared_ptr<const ArmyList> list, OutsideViewer viewer);
    // Posts the list (and the stored opponent's, said in the dialog) only after "Open".
    Future<void> exportToAuspexArray(std::shared_ptr<const ArmyList> list);
    // The code of the saved list's upload; waits for a pending save first.
    Future<std::string> generateYellowScribeCode(std::shared_ptr<const ArmyList> list);
    Future<void> exportToYellowScribe(std::shared_ptr<const ArmyList> list);
    // The link of a new web share of the list; fails as the cloud client does.
    Future<std::string> generateWebLink(std::shared_ptr<const ArmyList> list);
    // The WTC header's link: asks once whether to publish one, then gives a new share's link,
    // or nothing after 10 seconds or any failure.
    Future<std::optional<std::string>> interactiveListLink(std::shared_ptr<const ArmyList> list);
    // Probe, loading dialog, share, then the dialog with the QR code and the link.
    Future<void> showWebSharingDialog(std::shared_ptr<const ArmyList> list);
    // The shared list record of the list (its four texts without a link).
    SharedArmyList sharedArmyListFor(const ArmyList& list);
    // Opens a link after asking; the clipboard when the browser refuses it.
    Future<bool> openExternalUrlDirect(QString link, std::string tag, bool allowLocalRedirect);
    // Writes the redirect page into the private export folder and opens it.
    bool openUrlViaLocalRedirect(const QString& link, const std::string& tag);
    // The opponent's list stored for the list `listId` (the one set last when it has none of
    // its own and that one was set for no other list); null when there is none (a broken one is logged).
    std::shared_ptr<const ArmyList> loadOpponentListFromPrefs(const std::string& listId = {});

    // The key that remembers the answer about interactive links in WTC exports.
    static constexpr const char* webLinkConsentKey = "wtc_interactive_link_consent";
    static constexpr std::chrono::seconds interactiveLinkLimit{10};
    // A busy export (PDF drawing) is running; the dialog's caller shows an indicator meanwhile.
    bool isBusy() const { return busy_ > 0; }

private:
    // Whether the services over the game data and the saved lists are there.
    bool hasListServices() const { return deps_.pipeline && deps_.lists && deps_.preferences; }
    // The state a list is read in: its open document's (the editor's or a view's), over the game
    // data it was opened with; null without the list services.
    RulesState* stateOf(const ArmyList& list) const;
    // The text exporter of one list, reading that list's state.
    RosterTextExporter textExporterFor(const ArmyList& list);
    AccountSession* account() const;
    LinkOpener& links();
    KeyValueStore& store();
    OutsideUploads& uploads();
    Future<bool> confirm(QString title, QString message, QString confirmText = QStringLiteral("Open"));
    Future<bool> isOffline();
    Future<bool> webLinkConsent();
    void offerFile(const QString& fileName, const QByteArray& bytes, const QString& defaultExtension);

    Dependencies deps_;
    std::unique_ptr<LinkOpener> ownLinks_;
    std::unique_ptr<OutsideUploads> uploads_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int busy_ = 0;
    // Last: an export that outlives the service stops at its next wait instead of running on.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
