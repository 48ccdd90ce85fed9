#pragma once

#include <QtCore/QStringList>

class QScrollArea;
class QWidget;

namespace tallyhorn {

// Keeps what the user looks at across a rebuild of a scroll area's content: the scroll position
// and the focused control. The control is found again in the new content by its path of names
// (object names, the option ids screens store on their tiles, and the place among same-named
// siblings), so it works for content that is thrown away and built anew.
class ViewStateKeeper {
public:
    struct State {
        int vertical = 0;
        int horizontal = 0;
        QStringList focusPath;  // from the content root down to the focused control; empty when none
        bool hadFocus = false;
    };

    static State capture(const QScrollArea* area);
    // Puts the state back once the new content is laid out.
    static void restore(QScrollArea* area, const State& state);

    // The path of names of `widget` below `root` (tests).
    static QStringList pathOf(const QWidget* root, const QWidget* widget);
    // The widget of the path below `root`, or null.
    static QWidget* find(QWidget* root, const QStringList& path);
};

}  // namespace tallyhorn
