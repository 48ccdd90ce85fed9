#pragma once

#include "core/dice/mathhammer_results.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class QLabel;
class QVBoxLayout;

namespace tallyhorn {

class MathhammerResultsSection;

// One target of the results: a row of the wide table or a card of the narrow layout. A press
// held for a moment picks it up for dragging; a plain click is a tap on its content.
class MathhammerTargetEntry : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 250;

    MathhammerTargetEntry(MathhammerResultsSection* section, int index, QWidget* parent);
    int index() const { return index_; }
    bool isDragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MathhammerResultsSection* section_;
    int index_;
    QTimer hold_;
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
};

// What the calculator shows per visible target: its profile, the expected damage and kills of
// every counted weapon together and the trade value, each entry expanding into the per-weapon
// breakdown. The wide form is a table, the narrow one a column of cards; both reorder by drag.
// Only which entries are expanded is kept between builds (by order id).
class MathhammerResultsSection : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<nlohmann::json> targets;   // visible targets in display order
        std::function<const std::vector<WeaponBreakdown>&(const nlohmann::json&)> breakdownsFor;
        std::function<std::optional<double>(double kills, const nlohmann::json& target)> pointsKilledPerPoint;
        bool hasWeapons = true;
        bool canAddCustomTarget = true;
        bool hasHiddenTargets = false;
        std::function<void()> onAddCustomTarget;
        std::function<void()> onAddReferenceTarget;   // a custom target from a reference datasheet
        std::function<void()> onUnhideAll;
        std::function<void(int oldIndex, int newIndex)> onReorder;   // new index counts slots before removal
        std::function<void(int customIndex)> onEditCustomTarget;
        std::function<void(const std::string& name, std::optional<int> customIndex)> onToggleHide;
        std::function<void(int customIndex)> onDeleteCustomTarget;
        std::function<void(const nlohmann::json& target)> onMonteCarlo;   // the simulation of one target
    };

    explicit MathhammerResultsSection(QWidget* parent = nullptr);
    // Rebuilds the section for new inputs, in the form the width at its place calls for.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    bool isWide() const { return wide_; }
    // The entries in display order (tests and the drag).
    std::vector<MathhammerTargetEntry*> entries() const;
    bool isExpanded(const QString& orderId) const { return expanded_.contains(orderId); }
    void setExpanded(const QString& orderId, bool expanded);

    // --- the drag of an entry, driven by the entries
    void beginDrag(MathhammerTargetEntry* entry);
    void dragMove(const QPoint& sectionPos);
    void endDrag(const QPoint& sectionPos);
    void tap(int index);
    void moveByKey(int index, int delta);
    // The slot a drop at `sectionPos` lands in, counted before the dragged entry is taken out.
    int dropSlot(const QPoint& sectionPos) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildTableRow(const nlohmann::json& target, int index);
    QWidget* buildCard(const nlohmann::json& target, int index);
    QString tradeText(const nlohmann::json& target, double kills) const;

    Inputs inputs_;
    QSet<QString> expanded_;
    bool wide_ = false;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    QFrame* dropLine_ = nullptr;
    QPointer<MathhammerTargetEntry> dragged_;
};

}  // namespace tallyhorn
