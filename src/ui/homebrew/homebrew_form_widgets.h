#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// The controls of every homebrew form. They hold no data: each shows the values it is given and
// reports every change through its callback; the screen changes the pack in place.

// A comma-separated field's text: each part trimmed, empty parts dropped.
std::vector<std::string> hbSplitCommaList(const QString& text);
QString hbJoinCommaList(const std::vector<std::string>& items);
// The integer an integer field reports for its text: trimmed and read whole, 0 otherwise.
std::int64_t hbParseIntField(const QString& text);
// Whether the name carries the "[Legends]" or "[Crucible]" tag (case-sensitive).
bool hbIsLegendsName(const QString& name);
// The list a chip toggle reports: the selection with the option appended (when not there) or
// removed; entries that are no options stay.
std::vector<std::string> hbToggledSelection(const std::vector<std::string>& selection, const std::string& option, bool on);
// Sorted ascending by code unit, each name once.
std::vector<std::string> hbSortedUnique(std::vector<std::string> names);

// Marks where a form splits into its two columns; shows nothing.
class HbColumnBreak : public QWidget {
    Q_OBJECT
public:
    explicit HbColumnBreak(QWidget* parent = nullptr);
};

// The body of a form: two columns (2 : 3) split at the first break on a wide layout, otherwise
// one list of at most 760 wide. Each column scrolls by itself.
class HbFormBody : public QWidget {
    Q_OBJECT
public:
    HbFormBody(std::vector<QWidget*> items, QWidget* parent = nullptr);
    bool isTwoColumns() const { return twoColumns_; }
    // The scroll areas shown now (one or two).
    std::vector<QScrollArea*> scrollAreas() const;
    // The scroll positions of the columns, to keep across a redraw.
    std::vector<int> scrollPositions() const;
    void restoreScrollPositions(const std::vector<int>& positions);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange(bool twoColumns);
    void follow();
    QScrollArea* column(QWidget* content);
    void fitSingleColumn();

    std::vector<QPointer<QWidget>> items_;
    int breakIndex_ = -1;
    bool twoColumns_ = false;
    QPointer<QWidget> watchedWindow_;
    QWidget* current_ = nullptr;
    QWidget* singleContent_ = nullptr;
};

// The form of `items` (see HbFormBody); `context` is the screen it stands in.
HbFormBody* hbFormLayout(QWidget* context, std::vector<QWidget*> items);

// The flat app bar of every homebrew editor: back arrow (runs `onBack`, else goes back one page),
// the title centred, the actions at the right.
QWidget* hbAppBar(const QString& title, const std::vector<QWidget*>& actions = {}, std::function<void()> onBack = {},
                  QWidget* parent = nullptr);

// A labelled text field followed by a 12-pixel gap. It keeps its own text once shown.
class HbField : public QWidget {
    Q_OBJECT
public:
    HbField(const QString& label, const QString& initial, std::function<void(const QString&)> onChanged, int lines = 1,
            const QString& hint = {}, bool numeric = false, QWidget* parent = nullptr);
    QString text() const;
    // Types the text as a user would (the change callback runs).
    void setText(const QString& text);
    QString label() const { return label_; }

private:
    QString label_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* block_ = nullptr;
};

// A one-line field for an integer: reports the trimmed text read as an integer, else 0.
class HbIntField : public HbField {
    Q_OBJECT
public:
    HbIntField(const QString& label, std::int64_t value, std::function<void(std::int64_t)> onChanged, QWidget* parent = nullptr);
};

// A dense switch row: bold title, optional small muted subtitle.
class HbSwitchRow : public QWidget {
    Q_OBJECT
public:
    HbSwitchRow(const QString& title, const QString& subtitle, bool value, std::function<void(bool)> onChanged,
                QWidget* parent = nullptr);
    bool isOn() const;
    // Flips the switch as a user would.
    void toggle();
    QCheckBox* box() const { return box_; }

private:
    QCheckBox* box_;
};

// A dense list row: title, optional muted subtitle (two lines at most), an edit mark when it can
// be tapped, and a "Remove" button that removes at once.
class HbRow : public QFrame {
    Q_OBJECT
public:
    HbRow(const QString& title, const QString& subtitle, std::function<void()> onTap, std::function<void()> onRemove,
          QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    void tap();
    void remove();
    QToolButton* removeButton() const { return remove_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString title_;
    QString subtitle_;
    std::function<void()> onTap_;
    std::function<void()> onRemove_;
    QToolButton* remove_;
};

// A card: bold title with an add button at its right, muted help text, then the children (or
// "Nothing here yet.").
class HbSection : public QFrame {
    Q_OBJECT
public:
    HbSection(const QString& title, const QString& help, const std::vector<QWidget*>& children, std::function<void()> onAdd,
              const QString& addLabel = QStringLiteral("Add"), QWidget* parent = nullptr);
    QString title() const { return title_; }
    // Presses the add button.
    void add();
    QPushButton* addButton() const { return addButton_; }
    // The rows (children) it shows, in order.
    std::vector<QWidget*> rows() const { return rows_; }

private:
    QString title_;
    std::function<void()> onAdd_;
    QPushButton* addButton_;
    std::vector<QWidget*> rows_;
};

// A labelled drop-down as wide as its space, followed by a 12-pixel gap. It shows the current
// item only when there is one; a pick reports the item's index.
class HbDropdown : public QWidget {
    Q_OBJECT
public:
    HbDropdown(const QString& label, std::optional<int> current, const QStringList& labels,
               std::function<void(std::optional<int>)> onChanged, QWidget* parent = nullptr);
    QString label() const { return label_; }
    // The index shown, or nothing.
    std::optional<int> currentIndex() const;
    QStringList labels() const;
    // Picks the entry as a user would (nothing: clears it).
    void pick(std::optional<int> index);
    QComboBox* combo() const { return combo_; }

private:
    QString label_;
    QComboBox* combo_;
    std::function<void(std::optional<int>)> onChanged_;
};

// A drop-down over items of any type: shows `current` only when it is among the items.
template <class T>
HbDropdown* hbDropdown(const QString& label, const T& current, const std::vector<T>& items,
                       const std::function<QString(const T&)>& labelOf, std::function<void(std::optional<T>)> onChanged,
                       QWidget* parent = nullptr) {
    QStringList labels;
    std::optional<int> shown;
    for (std::size_t i = 0; i < items.size(); ++i) {
        labels << labelOf(items[i]);
        if (!shown && items[i] == current) shown = static_cast<int>(i);
    }
    return new HbDropdown(label, shown, labels,
                          [items, onChanged = std::move(onChanged)](std::optional<int> index) {
                              if (!onChanged) return;
                              if (index && *index >= 0 && *index < static_cast<int>(items.size()))
                                  onChanged(items[static_cast<std::size_t>(*index)]);
                              else
                                  onChanged(std::nullopt);
                          },
                          parent);
}

// One filter chip per option, wrapping; a toggle reports the new selection.
class HbChipSelect : public QWidget {
    Q_OBJECT
public:
    HbChipSelect(const std::vector<std::string>& options, const std::vector<std::string>& selection,
                 std::function<void(std::vector<std::string>)> onChanged, QWidget* parent = nullptr);
    // Toggles the chip of the option as a user would; false when there is none.
    bool toggle(const QString& option);
    bool isMarked(const QString& option) const;

private:
    std::vector<std::string> selection_;
    std::function<void(std::vector<std::string>)> onChanged_;
};

// A small muted note line of a form.
QLabel* hbNote(const QString& text, QWidget* parent = nullptr, bool secondary = false);
// A bold heading line inside a form or dialog.
QLabel* hbHeading(const QString& text, QWidget* parent = nullptr);
// Widgets side by side, each taking an equal share.
QWidget* hbSideBySide(const std::vector<QWidget*>& widgets, QWidget* parent = nullptr);
// A small icon button with a tooltip.
QToolButton* hbIconButton(const QString& icon, const QString& tooltip, std::function<void()> onClick, QWidget* parent = nullptr);

}  // namespace tallyhorn
