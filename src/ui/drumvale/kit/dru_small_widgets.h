#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace tallyhorn {

class DruArtImage;

// The id of the installed Drumvale system (one from the "main" branch preferred), or nothing
// without the application controller or such a system.
std::optional<QString> druInstalledSystem();

// The game's wordmark: its logo from the installed system's art, else the name in spaced
// capitals between two amber diamonds.
class DruWordmark : public QWidget {
    Q_OBJECT
public:
    explicit DruWordmark(double size = 30, QWidget* parent = nullptr);
    // The text form (shown without a system, and while its art has no logo); null when absent.
    QWidget* textForm() const { return text_; }
    DruArtImage* logo() const { return logo_; }

private:
    QWidget* text_ = nullptr;
    DruArtImage* logo_ = nullptr;
};

// A flat capital text button in a colour; disabled without an action.
class DruTextButton : public QWidget {
    Q_OBJECT
public:
    DruTextButton(QString label, std::function<void()> onPressed, QColor colour, QWidget* parent = nullptr);
    void click();
    bool isActive() const { return static_cast<bool>(onPressed_); }
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onPressed_;
    QColor colour_;
    QLabel* label_ = nullptr;
};

// The Drumvale dialog frame: dark rounded card, diamond and title, scrolling content and a
// wrapping row of actions at the end (none: no row).
class DruDialog : public QDialog {
    Q_OBJECT
public:
    DruDialog(QString title, QWidget* content, std::vector<QWidget*> actions, QWidget* parent = nullptr);
    QWidget* actionRow() const { return actions_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QWidget* actions_ = nullptr;
};

// A labelled value: small capital label over the value ("-" when empty).
class DruFact : public QWidget {
    Q_OBJECT
public:
    DruFact(QString label, QString value, QColor colour, double size, QWidget* parent = nullptr);
    QString shownValue() const;

private:
    QLabel* value_ = nullptr;
};

// A small tinted capital tag.
class DruTag : public QWidget {
    Q_OBJECT
public:
    DruTag(QString label, QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

}  // namespace tallyhorn
