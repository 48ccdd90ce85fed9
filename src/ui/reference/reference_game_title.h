#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;

namespace tallyhorn {

// The Reference tab's title: "Reference 10th", "Reference Dru" and the like. With more than one
// game with a reference installed, a menu of them (radio marks) picks the tab's game without
// changing the list builder's.
class ReferenceGameTitle : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceGameTitle(QWidget* parent = nullptr);

    // The title for the Reference tab's source now.
    static QString titleText();
    // What picking the system id does: clears the pick when it is the active game's source,
    // else picks it.
    static void choose(const QString& systemId);

    QString text() const;
    bool hasMenu() const;
    QToolButton* button() const { return button_; }
    QLabel* label() const { return label_; }

private:
    void rebuild();

    QLabel* label_;
    QToolButton* button_;
};

}  // namespace tallyhorn
