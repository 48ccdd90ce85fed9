#pragma once

#include "core/reference/catalogue_reference.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The short summary of a Drumvale term (a stat, a keyword, a timing) shown as a tip with the
// term's name when the pointer rests on the view it belongs to. Views of other game systems,
// and terms the side file does not explain, show their child alone.
class DruTermTip : public QWidget {
    Q_OBJECT
public:
    using Summaries = std::vector<std::pair<std::string, catalogue_reference::TermSummary>>;
    // Wraps one profile cell: (characteristic name, its value, the cell) to the cell with its tip.
    using CellWrapper = std::function<QWidget*(const QString& name, const std::optional<QString>& value, QWidget* cell)>;

    static constexpr int showDelayMs = 200;
    static constexpr int showDurationMs = 6000;

    // `always`: a tip even for a term without a summary (its title, or the term, alone).
    DruTermTip(std::optional<std::string> gameSystemId, QString term, std::optional<QString> title, QWidget* child,
               bool always = false, QWidget* parent = nullptr);
    ~DruTermTip() override;

    // The cell wrapper of a Drumvale system's profile tables; none for other systems. A
    // "Timing" cell with a value is explained as "timing-<value>".
    static std::optional<CellWrapper> forProfiles(std::optional<std::string> gameSystemId);
    // The summary of a term: trimmed, without trailing "*", in lower case; failing that, with
    // blanks joined by "-".
    static const catalogue_reference::TermSummary* lookup(const Summaries* summaries, const QString& term);

    QWidget* child() const { return child_; }
    bool hasTip() const { return hasTip_; }
    QString tipTitle() const { return title_; }
    QString tipSummary() const { return summary_; }
    // The title, and the summary on a line of its own when there is one.
    QString tipMessage() const;
    // The tip's box, once shown (null before).
    QFrame* popup() const { return popup_; }
    // Shows the tip now at a global position (what resting the pointer does after the delay).
    void showTip(const QPoint& globalPos);
    void hideTip();

protected:
    bool event(QEvent* event) override;

private:
    void build(const Summaries* summaries);

    std::optional<std::string> gameSystemId_;
    QString term_;
    std::optional<QString> titleInput_;
    QWidget* child_ = nullptr;
    bool always_ = false;
    bool hasTip_ = false;
    QString title_;
    QString summary_;
    QTimer restTimer_;
    QTimer hideTimer_;
    QPointer<QFrame> popup_;
};

}  // namespace tallyhorn
