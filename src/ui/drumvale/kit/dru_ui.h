#pragma once

#include "ui/drumvale/style/dru_style.h"

#include <QtCore/QMargins>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace tallyhorn {

class DruGround;

// A box painted with a fill, a 1-wide border and rounded corners, holding one child inside
// insets: the shape under panels, frames, chips, tags and dialogs.
class DruBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor border = Qt::transparent;
        double radius = 0;
    };
    DruBox(QWidget* child, Look look, QMargins insets = {}, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    void setLook(Look look);
    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* child_;
    Look look_;
};

// The two colours of section labels: the look's inside a Drumvale page, the palette's elsewhere.
// Read at every paint, so theme changes show at once.
struct DruPageInk {
    QColor text;
    QColor hairline;
    static DruPageInk of(const QWidget* position);
};

// A full Drumvale page: the marker that gives views below it the look, the page colour and
// the ground behind the child.
class DruGamePage : public QWidget {
    Q_OBJECT
public:
    explicit DruGamePage(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QWidget* child_ = nullptr;
};

// A radial glow (at `alignment`, -1 to 1 on each axis) and a faint line grid behind the child,
// which decides the size.
class DruGround : public QWidget {
    Q_OBJECT
public:
    explicit DruGround(QWidget* child, std::optional<QColor> colour = std::nullopt, QPointF alignment = QPointF(-0.6, -0.5),
                       QWidget* parent = nullptr);
    void setColour(std::optional<QColor> colour);
    QColor glowColour() const;

    // The x (vertical lines) and y (horizontal lines) of the grid on a box of that size: every
    // 28 pixels, none at 0.
    static std::vector<int> gridLines(int extent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> colour_;
    QPointF alignment_;
};

// A square turned by 45 degrees.
class DruDiamond : public QWidget {
    Q_OBJECT
public:
    DruDiamond(double size, QColor colour, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    QColor colour_;
};

// Amber diamond, spaced capital label, hairline rule and an optional trailing view. The label
// takes at most the offered width less 51 (less 87 with a trailing view), never below 0.
class DruSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit DruSectionLabel(QString text, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The width the label text may take in a label of `offered` width.
    static int labelWidthFor(int offered, bool hasTrailing);
    int labelWidth() const;
    QWidget* trailing() const { return trailing_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont labelFont() const;
    QString text_;
    QWidget* trailing_ = nullptr;
};

// A rounded card with a hairline border; tappable when given an action.
class DruPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QMargins padding{12, 12, 12, 12};
        QMargins margin;
        std::optional<QColor> topColor;
        bool highlighted = false;
        std::function<void()> onTap;
        QColor fill = QColor::fromRgba(DruPalette::panel);
    };
    DruPanel(QWidget* child, Options options, QWidget* parent = nullptr);
    explicit DruPanel(QWidget* child);
    DruPanel(QWidget* child, QMargins padding, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    const Options& options() const { return options_; }
    bool isTappable() const { return static_cast<bool>(options_.onTap); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* child_;
    Options options_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// A panel holding rows one under the other, a faint divider before every row but the first.
class DruRowGroup : public DruPanel {
    Q_OBJECT
public:
    explicit DruRowGroup(const std::vector<QWidget*>& rows, QWidget* parent = nullptr);
    int rowCount() const { return static_cast<int>(rows_.size()); }
    int dividerCount() const { return static_cast<int>(rows_.empty() ? 0 : rows_.size() - 1); }

private:
    std::vector<QWidget*> rows_;
};

// A list row: leading view, name over a capital subtitle, trailing view, chevron. The chevron
// shows when asked for, or, when not said, when the row is tappable.
class DruRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* leading = nullptr;
        std::optional<QString> subtitle;
        QWidget* trailing = nullptr;
        std::function<void()> onTap;
        std::optional<bool> chevron;
        QMargins padding{12, 10, 12, 10};
    };
    DruRow(QString name, Options options, QWidget* parent = nullptr);
    explicit DruRow(QString name);
    bool showsChevron() const { return chevron_ != nullptr; }
    bool isTappable() const { return static_cast<bool>(onTap_); }
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString name_;
    std::function<void()> onTap_;
    QWidget* chevron_ = nullptr;
    bool hovered_ = false;
    bool pressed_ = false;
};

// A collapsible section: its label with a chevron, then its rows or an empty note. Remembers
// whether it is open; a later change of `initiallyOpen` does not reset it.
class DruSection : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool initiallyOpen = true;
        std::optional<QString> emptyText;
        QMargins margin{12, 14, 12, 2};
    };
    DruSection(QString title, std::vector<QWidget*> children, Options options, QWidget* parent = nullptr);
    DruSection(QString title, std::vector<QWidget*> children);

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void toggle() { setOpen(!open_); }
    // Ignored once built: the open state belongs to the section.
    void setInitiallyOpen(bool) {}
    QWidget* header() const { return header_; }
    DruSectionLabel* label() const { return label_; }
    // The chevron's turn in full turns: -0.25 closed, 0 open (animated over 150 ms).
    double chevronTurns() const { return turns_; }
    // The row group or empty panel (null when there is neither).
    QWidget* body() const { return body_; }

signals:
    void toggled(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOpen(bool animate);

    bool open_;
    double turns_ = 0;
    QWidget* header_ = nullptr;
    DruSectionLabel* label_ = nullptr;
    QWidget* chevron_ = nullptr;
    QWidget* gap_ = nullptr;
    QWidget* body_ = nullptr;
    QVariantAnimation* turn_ = nullptr;
};

// A square dark frame around a picture.
class DruFramed : public QWidget {
    Q_OBJECT
public:
    DruFramed(QWidget* child, std::optional<QColor> colour, double size, QWidget* parent = nullptr);
    QColor borderColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> colour_;
    double size_;
};

// Whatever the builder makes of a faction's accent colour (the line cyan without one). Shows
// the accent of an index loaded before at once, and builds again when the index arrives.
class DruAccentBuilder : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* position, QColor accent)>;
    DruAccentBuilder(std::optional<std::string> gameSystemId, std::optional<std::string> factionName, Builder builder,
                     QWidget* parent = nullptr);
    QColor accent() const { return accent_; }
    QWidget* built() const { return built_; }
    int buildCount() const { return builds_; }

private:
    void build(QColor accent);

    Builder builder_;
    QColor accent_;
    QWidget* built_ = nullptr;
    int builds_ = 0;
};

// The header of a faction or subfaction page: accent bar, framed emblem, capital subtitle, name
// in the accent and the philosophy as lore.
class DruFactionBanner : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> name;
        QString subtitle;
        std::optional<QString> philosophy;
        QMargins margin{12, 12, 12, 4};
    };
    DruFactionBanner(std::optional<std::string> gameSystemId, QString faction, Options options, QWidget* parent = nullptr);
    DruAccentBuilder* accentBuilder() const { return builder_; }

private:
    DruAccentBuilder* builder_;
};

// A small bordered capital label; tappable with an action, with a term tip when given a term
// the system explains.
class DruChip : public QWidget {
    Q_OBJECT
public:
    DruChip(QString label, QColor colour, std::function<void()> onTap = {}, std::optional<QString> term = std::nullopt,
            std::optional<std::string> gameSystemId = std::nullopt, QWidget* parent = nullptr);
    double borderAlpha() const { return onTap_ ? 0.55 : 0.35; }
    QString label() const { return label_; }
    QWidget* tip() const { return tip_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString label_;
    QColor colour_;
    std::function<void()> onTap_;
    QWidget* tip_ = nullptr;
    QLabel* text_ = nullptr;
};

// A capital button: amber with two cut corners when primary, dark with a hairline otherwise;
// drawn at 0.4 opacity and inert without an action.
class DruButton : public QWidget {
    Q_OBJECT
public:
    // `icon` names one of the program's icons, drawn at 16 in the label colour.
    DruButton(bool primary, QString label, std::function<void()> onPressed = {}, QString icon = {}, QWidget* parent = nullptr);
    bool isPrimary() const { return primary_; }
    bool isEnabledAction() const { return static_cast<bool>(onPressed_); }
    double drawnOpacity() const { return onPressed_ ? 1.0 : 0.4; }
    QColor labelColour() const;
    QString label() const { return label_; }
    QLabel* iconLabel() const { return icon_; }
    QString iconName() const { return iconName_; }
    void setOnPressed(std::function<void()> onPressed);
    // Clicks like a tap does (keyboard users, tests).
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool primary_;
    QString label_;
    std::function<void()> onPressed_;
    QString iconName_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
};

// Rule or lore prose with the program's light markup.
class DruProse : public QWidget {
    Q_OBJECT
public:
    DruProse(QString text, bool lore = false, QWidget* parent = nullptr);
};

// A right- or down-pointing chevron painted in a colour, turned by a number of full turns.
class DruChevron : public QWidget {
    Q_OBJECT
public:
    DruChevron(int size, std::function<QColor()> colour, double turns = 0, QWidget* parent = nullptr);
    void setTurns(double turns);
    double turns() const { return turns_; }
    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    std::function<QColor()> colour_;
    double turns_;
};

}  // namespace tallyhorn
