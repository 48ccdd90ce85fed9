#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;

namespace tallyhorn {

class FlowLayout;

// Edits a game's tags: the tags as removable chips, a line for a new tag and up to six
// suggestions from the tags already in use. The editor keeps its own list from the start on
// and reports every change of it; storing the list is the caller's work.
class TagEditor : public QWidget {
    Q_OBJECT
public:
    using Tags = std::vector<std::string>;
    static constexpr int maxSuggestions = 6;

    TagEditor(const Tags& initialTags, Tags knownTags, std::function<void(const Tags&)> onTagsChanged,
              QWidget* parent = nullptr);

    const Tags& tags() const { return tags_; }
    // The suggestions offered now, in order.
    Tags filteredSuggestions() const;
    QLineEdit* input() const { return input_; }
    QToolButton* addButton() const { return add_; }

    // What the input line, a suggestion chip and a chip's delete icon do.
    void addFrom(const std::string& text);
    void remove(const std::string& tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit(Tags tags);
    void rebuild();

    Tags tags_;
    Tags known_;
    std::function<void(const Tags&)> onTagsChanged_;
    QWidget* chips_;
    FlowLayout* chipsLayout_;
    QLineEdit* input_;
    QToolButton* add_;
    QWidget* suggestions_;
    FlowLayout* suggestionsLayout_;
};

}  // namespace tallyhorn
