/*
 * Filters constraint messages and lists the rest as bulleted labels in a scrollable EditorDialog.
 * The filter runs before the dialog is created, so a list with nothing left to show opens no
 * window. The dialog deletes itself on close, so the returned pointer must not be used after that.
 */
#include "ui/widgets/constraint_violations_dialog.h"

#include "ui/widgets/editor_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

constexpr std::string_view warlordText = "Warlord > Warlord: requires min of 1, but has 0";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> ConstraintViolationsDialog::shownMessages(const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages) {
        const std::string t = trimmed(message);
        // Compares the end of the trimmed text, so a message with a prefix before the Warlord text
        // is dropped too. The size check must come first: the unsigned subtraction would wrap for
        // a shorter message.
        if (t.size() >= warlordText.size() && t.compare(t.size() - warlordText.size(), warlordText.size(), warlordText) == 0)
            continue;
        // Keeps the message untrimmed; the trimmed copy serves the comparison alone.
        out.push_back(message);
    }
    return out;
}

EditorDialog* ConstraintViolationsDialog::show(const std::vector<std::string>& messages) {
    const auto shown = shownMessages(messages);
    if (shown.empty()) return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("constraintViolationsDialog"), QStringLiteral("Constraint Violations"));
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(8);
    for (const auto& message : shown) {
        auto* line = new QLabel(QStringLiteral("\u2022 ") + QString::fromStdString(message), column);
        line->setObjectName(QStringLiteral("violationLine"));
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    // Takes the spare height, so a few lines stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(column);
    dialog->content()->addWidget(scroll);
    dialog->addButton(QStringLiteral("Close"), [dialog] { dialog->accept(); });
    dialog->resize(480, 360);
    dialog->present();
    return dialog;
}

}  // namespace tallyhorn
