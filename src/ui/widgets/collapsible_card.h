#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// A card with a header that shows or hides its body.
class CollapsibleCard : public QWidget {
    Q_OBJECT
public:
    explicit CollapsibleCard(const QString& title, bool expanded = true, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return bodyLayout_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // The header's right side (counts, badges, menu buttons).
    void addHeaderWidget(QWidget* widget);
    QToolButton* headerButton() const { return header_; }

signals:
    void expandedChanged(bool expanded);

private:
    QToolButton* header_;
    QWidget* headerRow_;
    QWidget* bodyHost_;
    QVBoxLayout* bodyLayout_;
    QString title_;
    bool expanded_;
};

}  // namespace tallyhorn
