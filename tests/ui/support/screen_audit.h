#pragma once

// What a player sees of the controls of a shown window, measured: the contrast of every text and
// icon against the colour drawn behind it, and the texts and buttons that are cut or covered.
// Each finding is one line naming the control, so that a failure says where to look.
#include "ui/reference/reference_profile_table.h"
#include "ui/support/ui_test_support.h"
#include "ui/theme/app_theme.h"

#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QTextEdit>

#include <map>
#include <set>
#include <unordered_map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tallyhorn::test {

inline std::string describe(const QWidget* w, const QString& text) {
    QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    QString shown = text.simplified();
    if (shown.size() > 40) shown = shown.left(40) + QStringLiteral("...");
    return (name + QStringLiteral(" \"") + shown + QLatin1Char('"')).toStdString();
}

// The part of the widget that is on screen, in window coordinates (empty when none is).
inline QRect seenRect(const QWidget* w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return {};
    const QRect region = w->visibleRegion().boundingRect();
    if (region.isEmpty()) return {};
    return QRect(w->mapTo(w->window(), region.topLeft()), region.size());
}

// The colour covering most of the rectangle of the picture (of an RGB32 picture).
inline QColor mostCommon(const QImage& image, const QRect& rect) {
    std::unordered_map<QRgb, int> counts;
    counts.reserve(256);
    const QRect r = rect.intersected(image.rect());
    QRgb best = 0;
    int most = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const int n = ++counts[line[x]];
            if (n > most) {
                best = line[x];
                most = n;
            }
        }
    }
    return QColor::fromRgb(best);
}

// The colour of an icon's drawing: the commonest of its opaque pixels.
inline std::optional<QColor> iconColour(const QAbstractButton* b) {
    const QIcon icon = b->icon();
    if (icon.isNull()) return std::nullopt;
    const QImage image = icon.pixmap(b->iconSize(), QIcon::Normal, b->isChecked() ? QIcon::On : QIcon::Off).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= 250) ++counts[c.rgb()];
        }
    if (counts.empty()) return std::nullopt;
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    // Icons made of several colours (artwork, flags) are not a single ink.
    int total = 0;
    for (const auto& [rgb, n] : counts) total += n;
    if (best->second * 2 < total) return std::nullopt;
    return QColor::fromRgb(best->first);
}

// The text colours of a label: its palette's, and any a rich text names.
inline std::vector<QColor> inks(const QWidget* w, const QString& text) {
    std::vector<QColor> out{w->palette().color(QPalette::Active, w->foregroundRole())};
    if (auto* label = qobject_cast<const QLabel*>(w); label && label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)) {
        static const QRegularExpression colour(QStringLiteral("color\\s*[:=]\\s*['\"]?(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)"));
        for (auto it = colour.globalMatch(text); it.hasNext();) {
            const QColor c = QColor::fromString(it.next().captured(1));
            if (c.isValid()) out.push_back(c);
        }
    }
    return out;
}

// A text painted in `at` of the picture, read from the drawing: the colour behind it (the
// commonest) and its ink (the pixel that stands out most from that).
inline std::pair<QColor, QColor> paintedInk(const QImage& shot, const QRect& at) {
    const QColor behind = mostCommon(shot, at);
    QColor ink = behind;
    const QRect r = at.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            if (AppTheme::contrast(c, behind) > AppTheme::contrast(ink, behind)) ink = c;
        }
    return {ink, behind};
}

// Texts below 4.5:1 and icons below 3:1 against what is drawn behind them, in `window` as shown.
inline std::vector<std::string> lowContrast(QWidget* window) {
    processEvents(30);
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::string> out;
    // Under an open sheet the page is dimmed on purpose: only the sheet is read then.
    QWidget* sheet = nullptr;
    for (QWidget* s : window->findChildren<QWidget*>(QStringLiteral("bottomSheetScrim")))
        if (s->isVisible()) sheet = s;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isEnabled()) continue;  // a disabled control is exempt
        if (sheet && !sheet->isAncestorOf(w)) continue;
        // A dialog's controls are drawn in the dialog's own window, not in this one's picture:
        // they are measured against that window's picture (read here, a button's text met the
        // page behind the dialog instead of its own fill).
        if (w->window() != window) continue;
        const QRect seen = seenRect(w);
        if (seen.width() < 4 || seen.height() < 4) continue;
        // A widget that paints its own texts says where ("drawnTexts": rectangles and texts):
        // each is read from the drawing.
        if (w->metaObject()->indexOfMethod("drawnTexts()") >= 0) {
            QVariantList drawn;
            QMetaObject::invokeMethod(w, "drawnTexts", Qt::DirectConnection, Q_RETURN_ARG(QVariantList, drawn));
            const QPoint origin = w->mapTo(window, QPoint(0, 0));
            for (const QVariant& entry : drawn) {
                const QVariantMap m = entry.toMap();
                const QString text = m.value(QStringLiteral("text")).toString();
                const QRect at = m.value(QStringLiteral("rect")).toRect().translated(origin).intersected(seen);
                if (text.trimmed().isEmpty() || at.width() < 4 || at.height() < 4) continue;
                const auto [ink, behind] = paintedInk(shot, at);
                if (const double ratio = AppTheme::contrast(ink, behind); ratio < 4.5)
                    out.push_back(describe(w, text) + " " + AppTheme::css(ink).toStdString() + " on " + AppTheme::css(behind).toStdString() +
                                  " " + std::to_string(ratio).substr(0, 4));
            }
            continue;
        }
        // A chart's axis and legend labels are drawn in the colours the chart is given, on what
        // the chart's view shows through.
        if (auto* chartView = qobject_cast<QChartView*>(w); chartView && chartView->chart()) {
            const QColor behind = mostCommon(shot, seen);
            std::vector<std::pair<QString, QColor>> labels;
            for (QAbstractAxis* axis : chartView->chart()->axes())
                if (axis->isVisible() && axis->labelsVisible()) labels.emplace_back(QStringLiteral("(axis labels)"), axis->labelsColor());
            if (QLegend* legend = chartView->chart()->legend(); legend && legend->isVisible())
                labels.emplace_back(QStringLiteral("(legend)"), legend->labelColor());
            for (const auto& [what, ink] : labels)
                if (const double ratio = AppTheme::contrast(ink, behind); ratio < 4.5)
                    out.push_back(describe(w, what) + " " + AppTheme::css(ink).toStdString() + " on " + AppTheme::css(behind).toStdString() +
                                  " " + std::to_string(ratio).substr(0, 4));
            continue;
        }
        // A datasheet's profile values are painted by one widget, not held by labels: each name
        // and value is read from the drawing, its ink the pixel that stands out most from the
        // colour behind it.
        if (auto* grid = qobject_cast<ReferenceValueGrid*>(w)) {
            const QPoint origin = grid->mapTo(window, QPoint(0, 0));
            for (std::size_t i = 0; i < grid->cells().size(); ++i)
                for (const auto& [rect, text] : {std::pair(grid->nameRect(i), grid->cells()[i].name), std::pair(grid->valueRect(i), grid->cells()[i].value)}) {
                    const QRect at = rect.translated(origin).intersected(seen);
                    if (text.trimmed().isEmpty() || at.width() < 4 || at.height() < 4) continue;
                    const QColor behind = mostCommon(shot, at);
                    QColor ink = behind;
                    for (int y = at.top(); y <= at.bottom(); ++y)
                        for (int x = at.left(); x <= at.right(); ++x) {
                            const QColor c = QColor::fromRgb(shot.pixel(x, y));
                            if (AppTheme::contrast(c, behind) > AppTheme::contrast(ink, behind)) ink = c;
                        }
                    if (const double ratio = AppTheme::contrast(ink, behind); ratio < 4.5)
                        out.push_back(describe(w, text) + " " + AppTheme::css(ink).toStdString() + " on " + AppTheme::css(behind).toStdString() +
                                      " " + std::to_string(ratio).substr(0, 4));
                }
            continue;
        }
        // A text box holds its text in a document drawn on its viewport: its ink is the palette's
        // text colour and any its runs are given, read against what the viewport shows.
        QTextDocument* document = nullptr;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) document = plain->document();
        else if (auto* rich = qobject_cast<QTextEdit*>(w)) document = rich->document();
        if (document) {
            const QString body = document->toPlainText();
            const QRect area = seenRect(static_cast<QAbstractScrollArea*>(w)->viewport());
            if (body.trimmed().isEmpty() || area.width() < 4 || area.height() < 4) continue;
            const QColor behind = mostCommon(shot, area);
            std::vector<QColor> colours{w->palette().color(QPalette::Active, QPalette::Text)};
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush &&
                        !it.fragment().text().trimmed().isEmpty())
                        colours.push_back(format.foreground().color());
                }
            std::set<QRgb> seenInks;
            for (const QColor& ink : colours) {
                if (!seenInks.insert(ink.rgba()).second) continue;
                if (const double ratio = AppTheme::contrast(ink, behind); ratio < 4.5)
                    out.push_back(describe(w, body) + " " + AppTheme::css(ink).toStdString() + " on " + AppTheme::css(behind).toStdString() +
                                  " " + std::to_string(ratio).substr(0, 4));
            }
            continue;
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(w)) text = field->text();
        // An empty field shows its hint in the placeholder colour its style gave it.
        if (auto* field = qobject_cast<QLineEdit*>(w); field && text.isEmpty() && !field->placeholderText().trimmed().isEmpty()) {
            const QColor behind = mostCommon(shot, seen);
            const QColor ink = field->palette().color(QPalette::Active, QPalette::PlaceholderText);
            if (const double ratio = AppTheme::contrast(ink, behind); ratio < 4.5)
                out.push_back(describe(w, field->placeholderText()) + " (placeholder) " + AppTheme::css(ink).toStdString() + " on " +
                              AppTheme::css(behind).toStdString() + " " + std::to_string(ratio).substr(0, 4));
            continue;
        }
        // Only texts and buttons are read: the page's containers are not counted through.
        if (text.trimmed().isEmpty() && !qobject_cast<QAbstractButton*>(w)) continue;
        const QColor behind = mostCommon(shot, seen);
        if (!text.trimmed().isEmpty()) {
            std::vector<QColor> colours = inks(w, text);
            // A checked button draws its text in the colours of its sheet's :checked rule, which the
            // palette does not carry: its ink is read from the drawing, the pixel that stands out most.
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable() && b->isChecked()) {
                QColor best = behind;
                for (int y = seen.top(); y <= seen.bottom(); ++y)
                    for (int x = seen.left(); x <= seen.right(); ++x) {
                        const QColor c = QColor::fromRgb(shot.pixel(x, y));
                        if (AppTheme::contrast(c, behind) > AppTheme::contrast(best, behind)) best = c;
                    }
                colours = {best};
            }
            for (const QColor& ink : colours) {
                const double ratio = AppTheme::contrast(ink, behind);
                if (ratio < 4.5)
                    out.push_back(describe(w, text) + " " + AppTheme::css(ink).toStdString() + " on " + AppTheme::css(behind).toStdString() +
                                  " " + std::to_string(ratio).substr(0, 4));
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !qobject_cast<QCheckBox*>(w)) {
            if (const auto ink = iconColour(button)) {
                // Behind a small icon button is what is not the icon, inside any focus ring.
                const QRect inside = seen.adjusted(3, 3, -3, -3);
                std::map<QRgb, int> counts;
                for (int y = inside.top(); y <= inside.bottom(); ++y)
                    for (int x = inside.left(); x <= inside.right(); ++x)
                        if (AppTheme::contrast(QColor::fromRgb(shot.pixel(x, y)), *ink) > 1.2) ++counts[shot.pixel(x, y)];
                QColor under = behind;
                int most = 0;
                for (const auto& [rgb, n] : counts)
                    if (n > most) {
                        most = n;
                        under = QColor::fromRgb(rgb);
                    }
                const double ratio = AppTheme::contrast(*ink, under);
                if (ratio < 3.0)
                    out.push_back(describe(w, QStringLiteral("(icon)")) + " " + AppTheme::css(*ink).toStdString() + " on " +
                                  AppTheme::css(under).toStdString() + " " + std::to_string(ratio).substr(0, 4));
            }
        }
    }
    return out;
}

// Texts that do not fit the room they are given, controls cut by what holds them, and buttons
// another control lies over, in `window` as shown.
inline std::vector<std::string> cutOrCovered(QWidget* window) {
    processEvents(30);
    std::vector<std::string> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || seenRect(w).isEmpty()) continue;
        // Scroll bars and the inner parts of compound controls are the controls' own business.
        if (qobject_cast<QScrollBar*>(w) || (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty() || text.endsWith(QChar(0x2026))) continue;
            const QSize hint = label->sizeHint();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height() + 2) out.push_back(describe(w, text) + " cut below");
            } else if (label->width() + 2 < hint.width()) {
                out.push_back(describe(w, text) + " cut at the side");
            } else if (label->height() + 2 < label->fontMetrics().height()) {
                out.push_back(describe(w, text) + " cut below");
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            const QString text = field->text();
            if (text.isEmpty()) continue;
            // The text's room as the style gives it (inside the sheet's padding and border), less
            // the field's own margins and the two pixels it keeps on each side.
            QStyleOptionFrame option;
            option.initFrom(field);
            option.rect = field->contentsRect();
            option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
            option.midLineWidth = 0;
            option.state |= QStyle::State_Sunken;
            const QRect box = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            const QMargins margins = field->textMargins();
            const int room = box.width() - margins.left() - margins.right() - 4;
            const int needed = field->fontMetrics().horizontalAdvance(text);
            if (needed > room) out.push_back(describe(w, text) + " cut in its field");
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = button->text();
            if (!text.trimmed().isEmpty()) {
                const int needed = button->fontMetrics().horizontalAdvance(text);
                if (button->width() < needed) out.push_back(describe(w, text) + " cut in its button");
            }
            // What lies at the button's centre takes its clicks.
            const QRect seen = seenRect(w);
            if (seen.size() == w->size()) {
                const QPoint centre = w->mapTo(window, w->rect().center());
                QWidget* hit = window->childAt(centre);
                // An open sheet covers the page on purpose.
                const auto inSheet = [](const QWidget* x) {
                    for (; x; x = x->parentWidget())
                        if (x->objectName() == QLatin1String("bottomSheetScrim")) return true;
                    return false;
                };
                if (hit && inSheet(hit) && !inSheet(w)) continue;
                if (hit && hit != w && !w->isAncestorOf(hit) && !hit->isAncestorOf(w))
                    out.push_back(describe(w, text.isEmpty() ? QStringLiteral("(icon)") : text) + " covered by " + describe(hit, QString()));
            }
        }
        // Cut by a parent that is not a scrolling view.
        const QWidget* parent = w->parentWidget();
        if (parent && !w->isWindow() && !qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
            (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))) {
            const QRect inParent = w->geometry();
            if (inParent.right() > parent->width() + 1 && parent->width() > 0) out.push_back(describe(w, QString()) + " runs past its parent's right edge");
        }
    }
    return out;
}

// Drop-down lists of the window that open shorter than five rows (or all of theirs).
inline std::vector<std::string> shortPopups(QWidget* window) {
    std::vector<std::string> out;
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (seenRect(combo).isEmpty() || !combo->isEnabled() || combo->count() < 2) continue;
        combo->showPopup();
        processEvents(30);
        QAbstractItemView* view = combo->view();
        const int row = std::max(1, view->sizeHintForRow(0));
        const double rows = static_cast<double>(view->viewport()->height()) / row;
        const int wanted = std::min(combo->count(), 5);
        if (rows + 0.25 < wanted)
            out.push_back(describe(combo, combo->currentText()) + " opens " + std::to_string(rows).substr(0, 3) + " rows of " +
                          std::to_string(combo->count()));
        combo->hidePopup();
        processEvents(10);
    }
    return out;
}

// The colours of the active palette, as 0xAARRGGBB.
inline std::set<std::uint32_t> paletteColours() {
    std::set<std::uint32_t> out;
    for (int f = 0; f < AppColors::fieldCount; ++f) out.insert(AppColors::argb(static_cast<AppColors::Field>(f)));
    return out;
}

// The active palette's colours and the readable shades worked out from them (an ink made to read
// on a surface), which may equal a colour of another palette by chance.
inline std::set<std::uint32_t> paletteAndShades() {
    std::set<std::uint32_t> out = paletteColours();
    std::vector<QColor> colours{QColor(Qt::white), QColor(Qt::black)};
    for (const std::uint32_t argb : paletteColours()) colours.push_back(QColor::fromRgba(argb));
    for (const QColor& ink : colours)
        for (const QColor& surface : colours)
            for (const double ratio : {4.5, 3.0}) out.insert(AppTheme::readable(ink, surface, ratio).rgba());
    for (const QColor& shade : {AppTheme::mutedTextOnAny(), AppTheme::secondaryTextOnAny(), AppTheme::onPrimaryButton(),
                                AppTheme::filledButtonRing(), AppTheme::unitCardText(), AppTheme::homeBandText()})
        out.insert(shade.rgba());
    return out;
}

// Colours that a shown control's own style sheet or palette still holds from the palette it was
// built in (`before`) and that the active palette does not have: taken once and never followed
// (a pane's tab chips stayed the dark palette's after a switch to Cream). A colour both palettes
// share is not counted; nor is one worked out from the palette (a readable shade), which the
// contrast check reads instead.
inline std::vector<std::string> staleColours(QWidget* window, const std::set<std::uint32_t>& before) {
    const std::set<std::uint32_t> now = paletteAndShades();
    const auto stale = [&](std::uint32_t argb) { return before.contains(argb) && !now.contains(argb); };
    static const QRegularExpression hex(QStringLiteral("#([0-9a-fA-F]{8}|[0-9a-fA-F]{6})\\b"));
    std::vector<std::string> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || seenRect(w).isEmpty()) continue;
        std::set<std::uint32_t> found;
        for (auto it = hex.globalMatch(w->styleSheet()); it.hasNext();) {
            const QString digits = it.next().captured(1);
            const std::uint32_t value = digits.toUInt(nullptr, 16);
            const std::uint32_t argb = digits.size() == 6 ? 0xFF000000u | value : value;
            if (stale(argb)) found.insert(argb);
        }
        if (w->testAttribute(Qt::WA_SetPalette))
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                                   QPalette::Button, QPalette::ButtonText})
                if (const std::uint32_t argb = w->palette().color(role).rgba(); stale(argb)) found.insert(argb);
        for (const std::uint32_t argb : found)
            out.push_back(describe(w, w->objectName()) + " keeps " + AppTheme::css(QColor::fromRgba(argb)).toStdString() +
                          " of the palette it was built in");
    }
    return out;
}

}  // namespace tallyhorn::test
