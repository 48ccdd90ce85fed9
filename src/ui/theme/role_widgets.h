// Widgets whose look is a rule of a style sheet that names their class. Qt tries a rule only on
// widgets of the class its last selector names, and reads a rule's property conditions before it
// compares the class: a rule such as QLabel[muted="true"] read the property on every label polished
// (a search of some 80 property names, then the dynamic ones), a fifth of a datasheet's click. A
// rule naming one of these classes is tried on its own widgets only. The widgets keep the
// properties code reads them by.
#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace tallyhorn {

// Text in the theme's muted colour.
class MutedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Text in the theme's secondary colour.
class SecondaryLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Text on the list-item colour (a light row or tile), in the secondary ink that reads on it.
class ListItemSecondaryLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// A reference page's card, row and inner panel.
class ReferenceCardFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
class ReferenceRowFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
class ReferencePanelFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

// A stratagem list's phase filter.
class PhaseChip : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};

// The main tabs' buttons, in the bottom bar and in the rail.
class NavTabButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};
class RailTabButton : public NavTabButton {
    Q_OBJECT
public:
    using NavTabButton::NavTabButton;
};

// A plain page's surface (the page's background colour). Qt draws a sheet's background on a
// plain QWidget by itself, on a subclass only when asked.
class PageSurface : public QWidget {
    Q_OBJECT
public:
    explicit PageSurface(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
};

}  // namespace tallyhorn
