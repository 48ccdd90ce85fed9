#pragma once

#include <QtCore/QString>
#include <QtWidgets/QFrame>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tallyhorn {

// The expandable tile of the reference pages: a header (click, Enter or Space toggles it) and a
// body shown while open. With a storage key the page's store remembers the state, and a tile
// built anew under the same key opens as the last one was left.
class ReferenceExpandTile : public QFrame {
    Q_OBJECT
public:
    ReferenceExpandTile(const QString& name, bool openAtStart, const QString& storageKey = {}, QWidget* parent = nullptr);

    // The header's content: a row for the title and its badges, a line below it.
    QHBoxLayout* titleRow() const { return titleRow_; }
    QVBoxLayout* headerColumn() const { return headerColumn_; }
    QVBoxLayout* body() const { return bodyLayout_; }
    // What the body's widgets are made under (and the header's under header()).
    QWidget* bodyHost() const { return bodyHost_; }
    QPushButton* header() const { return header_; }
    // The open/closed mark at the header's end.
    QWidget* arrow() const { return arrow_; }
    const QString& name() const { return name_; }
    const QString& storageKey() const { return storageKey_; }

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // The header's end turns into a plain row without a body.
    void setExpandable(bool expandable);

signals:
    void expandedChanged(bool expanded);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString name_;
    QString storageKey_;
    QPushButton* header_;
    QHBoxLayout* titleRow_;
    QVBoxLayout* headerColumn_;
    QWidget* arrow_;
    QWidget* bodyHost_;
    QVBoxLayout* bodyLayout_;
    bool expanded_ = false;
    bool expandable_ = true;
    bool restored_ = false;
    bool arrowStyled_ = false;  // the arrow follows the colour the tile is drawn in
};

}  // namespace tallyhorn
