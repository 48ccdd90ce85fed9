#pragma once

class QDialog;
class QWidget;

namespace tallyhorn {

// Dialogs whose content is filled in after they open (a code that arrives, fields added under
// the message) keep the size they opened with, so their layout is squeezed: wrapped text is cut
// and widgets overlap. Keeps `dialog` at least as tall as its content asks, up to the height of
// the window it opens over (scrolling content scrolls beyond that); it never shrinks.
void keepDialogFitted(QDialog* dialog);

// The height `dialog`'s content asks for at its current width, scrolling content at full length,
// capped as above.
int fittedDialogHeight(const QWidget* dialog);

}  // namespace tallyhorn
