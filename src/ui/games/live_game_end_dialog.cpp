#include "ui/games/live_game_end_dialog.h"

#include "ui/base/app_root.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

Future<bool> showLiveGameEndDialog(LiveEndPrompt prompt, QWidget* parent) {
    Promise<bool> answer;
    // Over the program's window even when it is not the active one (the peer ended the game while
    // the player was elsewhere): without a parent the dialog was centred on the screen.
    if (!parent) parent = AppRoot::current();
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName("liveGameEndDialog");
    dialog->setWindowTitle("Game ended");
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel("Game ended", dialog);
    title->setObjectName("liveGameEndTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* text = new QLabel(QString::fromStdString(prompt.text()), dialog);
    text->setObjectName("liveGameEndText");
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);  // the peer's name, as typed
    layout->addWidget(text);
    // The scores as they will be saved, so the choice is made knowing them.
    auto* scores = new QLabel(QStringLiteral("Final score: You %1 - %2 %3")
                                  .arg(prompt.playerScore)
                                  .arg(prompt.opponentScore)
                                  .arg(QString::fromStdString(prompt.peerName)),
                              dialog);
    scores->setObjectName("liveGameEndScores");
    scores->setTextFormat(Qt::PlainText);
    layout->addWidget(scores);
    auto* buttons = new QHBoxLayout();
    auto* keep = new QPushButton("Keep playing", dialog);
    keep->setObjectName("liveGameEndKeep");
    auto* save = new QPushButton("Save and end", dialog);
    save->setObjectName("liveGameEndSave");
    save->setDefault(true);
    save->setProperty("accent", true);
    buttons->addStretch();
    buttons->addWidget(keep);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) mutable { answer.setValue(result == QDialog::Accepted); });
    dialog->open();
    return answer.future();
}

}  // namespace tallyhorn
