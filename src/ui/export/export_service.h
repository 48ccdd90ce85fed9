#pragma once

#include "app/util/future.h"
#include "core/export/army_summary.h"
#include "core/export/roster_text_exporter.h"

#include <nlohmann/json.hpp>

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class AppController;
class ArmyList;
class PlatformService;

// The exports of a list: texts, roster JSON, the zipped roster file and the two PDFs. Each
// works on its own copy of the list, hands its file to the platform's save dialog or its text to
// the share dialog, and reports its own failures with a message; none changes the user's list.
class ExportService {
public:
    // The interactive list link of the "wtc" header; gives nothing until web sharing exists.
    using ListLinkProvider = std::function<Future<std::optional<std::string>>(const ArmyList&)>;

    struct Dependencies {
        AppController* controller = nullptr;   // the registered one when null
        PlatformService* platform = nullptr;   // the registered one when null
        ListLinkProvider listLink = nullptr;   // none: no link
    };

    ExportService();
    explicit ExportService(Dependencies deps);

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
    // A busy export (PDF drawing) is running; the dialog's caller shows an indicator meanwhile.
    bool isBusy() const { return busy_ > 0; }

private:
    RosterTextExporter& textExporter();
    void offerFile(const QString& fileName, const QByteArray& bytes, const QString& defaultExtension);

    Dependencies deps_;
    std::unique_ptr<RosterTextExporter> textExporter_;
    int busy_ = 0;
};

}  // namespace tallyhorn
