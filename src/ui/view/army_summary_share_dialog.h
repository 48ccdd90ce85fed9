#pragma once

#include <QtWidgets/QDialog>

#include <memory>

namespace tallyhorn {

class ArmyList;
struct ArmySummaryData;

// The profiles summary of a list as a share card: its unit, ranged and melee tables, handed on
// as tab-separated text or as an image of the card (both through the clipboard).
class ArmySummaryShareDialog : public QDialog {
    Q_OBJECT
public:
    ArmySummaryShareDialog(const ArmyList& list, const ArmySummaryData& summary, QWidget* parent = nullptr);

    // Opens the dialog over the application root and returns at once.
    static ArmySummaryShareDialog* openFor(const ArmyList& list, const ArmySummaryData& summary);

    QWidget* card() const { return card_; }
    QString summaryText() const { return text_; }
    // The two share actions (the buttons run them).
    void copyText();
    bool copyImage();
    // Only the Close button closes the card; Escape and a click outside do not.
    void reject() override;

private:
    QWidget* card_ = nullptr;
    QString text_;
};

}  // namespace tallyhorn
