#pragma once

#include <QtWidgets/QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// A full page: a header bar with a back button (when the page is not the first of its
// navigator), the title and actions, and a body filled by the screen.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return body_; }
    // Adds a control at the right end of the header.
    void addHeaderAction(QWidget* action);
    QLabel* titleLabel() const { return title_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* back_;
    QLabel* title_;
    QHBoxLayout* header_;
    QVBoxLayout* body_;
};

// The centred busy indicator a screen shows while it loads.
class LoadingPage : public QWidget {
    Q_OBJECT
public:
    explicit LoadingPage(const QString& objectName, QWidget* parent = nullptr);
};

// The page of a route whose screen is not part of the program yet.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QString& route, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
