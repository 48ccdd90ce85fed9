#pragma once

#include "core/util/text_utils.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace tallyhorn {

// One styled run of mission text as the mission cards draw it.
struct MissionSpan {
    QString text;
    SpanStyle style = SpanStyle::plain;
    // The scaled font size of a styled run; none for a plain run, which takes the enclosing size.
    std::optional<double> fontSize;

    bool operator==(const MissionSpan&) const = default;
};

// Mission texts (rules-text markup) turned into the rich text, captions and badges that the
// mission cards, score sheets and set-up guide share.
class MissionRichText {
public:
    static constexpr double defaultBaseSize = 13;

    // The text with curly quotes made straight, split by the rules-text markup; a styled run gets
    // `fontSize` times the text scale.
    static std::vector<MissionSpan> parsedSpans(const QString& text, double fontSize);
    // The spans as Qt rich text (escaped; line feeds become breaks).
    static QString spansHtml(const std::vector<MissionSpan>& spans);

    // A non-selectable rich-text label: the enclosing style has `color` (primary text when
    // none), `baseSize` times the text scale and `weight` (none: normal).
    static QLabel* rich(const QString& text, double baseSize = defaultBaseSize, std::optional<QColor> color = std::nullopt,
                        std::optional<int> weight = std::nullopt);
    // "<label>: " in bold followed by the text, at size 13, with 2 points of space above.
    static QWidget* labeled(const QString& label, const QString& text);
    // "OR" between two alternative scoring rows, indented by 24.
    static QWidget* orSeparator();
    // A small rounded victory-point badge ("8 VP").
    static QWidget* vpBadge(const QString& text);
    // A caption in capitals ("ACTIONS").
    static QWidget* modeLabel(const QString& text);
};

}  // namespace tallyhorn
