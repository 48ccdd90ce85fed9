#pragma once

#include "core/gamedata/reference_records.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <optional>
#include <string>
#include <utility>

namespace tallyhorn {

// The Drumvale dialog of one rule term: its kind, icon, name, value line and full text, with
// "Close". Terms asked inside a Drumvale page open it instead of the program's own dialog.
class DruTermDialog : public QDialog {
    Q_OBJECT
public:
    // A rule text's bold first line ("**value**" and a blank line, at the very start) apart
    // from the rest: (body, value line); no such line gives the whole text and "".
    static std::pair<QString, QString> splitValue(const QString& text);

    // Opens the dialog over the context's window; it deletes itself when closed.
    static DruTermDialog* show(QWidget* context, const RuleContainer& term, std::optional<std::string> gameSystemId);

    DruTermDialog(const RuleContainer& term, std::optional<std::string> gameSystemId, QWidget* parent = nullptr);
    // The icon shown beside the name (null for kinds without one).
    QWidget* icon() const { return icon_; }
    QWidget* valueBox() const { return valueBox_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* icon_ = nullptr;
    QWidget* valueBox_ = nullptr;
};

}  // namespace tallyhorn
