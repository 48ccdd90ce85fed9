#include "ui/widgets/wrap_label.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>

namespace tallyhorn {

struct WrapLabel::Measures {
    // Width and height; width 0: free. A scroll area's page is asked at more widths than four in
    // one showing (its minimum and preferred widths, the viewport's with and without the bar and
    // the widths tried between), and four slots pushed out the widths asked again.
    std::array<std::pair<int, int>, 16> heights{};
    std::size_t next = 0;
    QSize sizeHint;
    QSize minimumSizeHint;
};

namespace {

std::uint64_t layouts = 0;

// The answers of every text measured lately, by what they are of. Dropped whole when full: a
// label keeps the answers it holds, and a text shown again is measured once more.
QHash<QString, std::shared_ptr<WrapLabel::Measures>>& shared() {
    static QHash<QString, std::shared_ptr<WrapLabel::Measures>> measures;
    return measures;
}
constexpr qsizetype kSharedTexts = 4096;

}  // namespace

std::uint64_t WrapLabel::textLayouts() { return layouts; }

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

void WrapLabel::checkMeasured() const {
    // The text is compared, not followed: QLabel::setText is not virtual.
    // A label's hints are also at least its minimum size.
    const std::array<int, 11> insets{margin(),        indent(),       frameWidth(),     int(textFormat()),
                                     int(wordWrap()), int(alignment()), int(layoutDirection()), minimumWidth(),
                                     minimumHeight(), maximumWidth(), logicalDpiY()};
    if (measures_ && measured_ == text() && measuredFont_ == font() && measuredMargins_ == contentsMargins() && measuredInsets_ == insets)
        return;
    measured_ = text();
    measuredFont_ = font();
    measuredMargins_ = contentsMargins();
    measuredInsets_ = insets;
    // A label with a buddy draws its mnemonic, which others of its text do not: its own answers.
    if (buddy()) {
        measures_ = std::make_shared<Measures>();
        return;
    }
    QString key = measuredFont_.toString();
    for (int v : insets) key += QLatin1Char('|') + QString::number(v);
    for (int v : {measuredMargins_.left(), measuredMargins_.top(), measuredMargins_.right(), measuredMargins_.bottom()})
        key += QLatin1Char('|') + QString::number(v);
    key += QLatin1Char('\n') + measured_;
    auto& all = shared();
    auto found = all.find(key);
    if (found == all.end()) {
        if (all.size() >= kSharedTexts) all.clear();
        found = all.insert(key, std::make_shared<Measures>());
    }
    measures_ = found.value();
}

// A label measured before it is polished is polished while it measures (a label made in a shown
// page is laid out with it): its font may change meanwhile, and with it what the answers are of.
// Each answer is kept under what it was measured with, looked up again after.

QSize WrapLabel::sizeHint() const {
    checkMeasured();
    if (!measures_->sizeHint.isValid()) {
        ++layouts;
        const QSize hint = QLabel::sizeHint();
        checkMeasured();
        measures_->sizeHint = hint;
    }
    return measures_->sizeHint;
}

QSize WrapLabel::minimumSizeHint() const {
    checkMeasured();
    if (!measures_->minimumSizeHint.isValid()) {
        ++layouts;
        const QSize hint = QLabel::minimumSizeHint();
        checkMeasured();
        measures_->minimumSizeHint = hint;
    }
    return measures_->minimumSizeHint;
}

int WrapLabel::heightForWidth(int width) const {
    checkMeasured();
    for (const auto& [w, h] : measures_->heights)
        if (w == width && w != 0) return h;
    ++layouts;
    const int height = QLabel::heightForWidth(width);
    checkMeasured();
    measures_->heights[measures_->next] = {width, height};
    measures_->next = (measures_->next + 1) % measures_->heights.size();
    return height;
}

void WrapLabel::changeEvent(QEvent* event) {
    // A font or margins change every answer (and are compared again when asked); a style change
    // that brings neither keeps them.
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            measures_.reset();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace tallyhorn
