#pragma once

#include "app/util/future.h"
#include "core/export/pdf_layout.h"

#include <QtCore/QByteArray>

#include <string>
#include <vector>

namespace tallyhorn {

// Draws the two PDFs on A4 portrait pages with the bundled Roboto fonts. The drawing needs no
// widget, so it runs on a worker thread; the blocks it is given carry their texts only.
namespace pdf_writer {

// The list PDF: the army header and the lines under it, then one block per merged unit (margins
// of 32 points).
QByteArray writeListPdf(const std::string& header, const std::vector<PdfUnitBlock>& blocks,
                        const std::vector<std::string>& headerLines = {});
// The summary PDF: "<name> - Summary", then the tables (margins of 24 points).
QByteArray writeSummaryPdf(const std::string& header, const std::vector<PdfTable>& tables);
// Runs the drawing on a worker thread and completes on the event loop with the bytes.
Future<QByteArray> inBackground(std::function<QByteArray()> draw);

}  // namespace pdf_writer
}  // namespace tallyhorn
