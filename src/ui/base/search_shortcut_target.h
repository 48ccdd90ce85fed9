#pragma once

class QWidget;

namespace tallyhorn {

class Navigator;

// Marks the search field that Ctrl+F focuses on its screen. Targets are kept while their field
// lives, newest last.
class SearchShortcutTarget {
public:
    static void attach(QWidget* field);
    // Focuses the newest target that is on the top page of `navigator` and can take focus.
    static bool focusOn(Navigator* navigator);
    static int count();
};

}  // namespace tallyhorn
