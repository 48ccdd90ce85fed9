/*
 * Builds the parts of share cards, shows a card in a dialog, and copies it to the clipboard as an
 * image. A card built by layOutCardDialog is returned to the caller, who can hand it to
 * copyCardImage; that renders it to PNG through captureBoundaryPng and passes the bytes to
 * shareOrCopyImage. Failures are caught and logged inside these steps and come back as an empty
 * optional or false, with a snackbar for the user. Text colours are worked out against one card
 * fill, shared through cardFill.
 */
#include "ui/widgets/share_card.h"

#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tallyhorn::share_card {

namespace {

// Every share card is drawn on the list editor's colour: its texts are worked out for it.
QColor cardFill() { return AppColors::rosterEditorBackground(); }

}  // namespace

QLabel* buildTallyhornLogo(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("TALLYHORN"), parent);
    label->setObjectName(QStringLiteral("tallyhornWordmark"));
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(28);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColors::accentColor());
    label->setPalette(palette);
    // Passed as a function and not as a finished string, so the colour can be worked out again
    // when the theme switches.
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::accentTextOn(cardFill()))); });
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(AppColors::shadowColor());
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    label->setGraphicsEffect(shadow);
    return label;
}

// A window 360 wide gives 336, and one of 424 or more gives 400. With a very narrow window the
// result can be negative, so callers have to clamp it.
int shareCardWidth(std::optional<int> windowWidth) {
    if (!windowWidth) return 400;
    return std::min(400, *windowWidth - 24);
}

void applyShareCardConstraints(QWidget* card, const QWidget* window) {
    if (!card) return;
    const std::optional<int> width = window ? std::optional<int>(window->width()) : std::nullopt;
    // A window 20 wide would give -4, which is no valid width, so the card gets 0 instead.
    card->setFixedWidth(std::max(0, shareCardWidth(width)));
}

// Draws the widget off screen at twice its logical size and encodes the picture as PNG. It only
// logs when it fails; telling the user is left to the caller. The widget may be left resized.
std::optional<QByteArray> captureBoundaryPng(QWidget* boundary) {
    try {
        if (!boundary) {
            Log::debug("captureBoundaryPng: boundary context is null");
            return std::nullopt;
        }
        // A card that was never shown has not been styled or laid out yet, so both are done here,
        // before its size is read and its children are drawn.
        boundary->ensurePolished();
        if (QLayout* layout = boundary->layout()) layout->activate();
        // A size already given is kept, and the hint stands in only when the width or height is
        // zero.
        const QSize size = boundary->size().isEmpty() ? boundary->sizeHint() : boundary->size();
        if (size.isEmpty()) {
            Log::debug("captureBoundaryPng: byteData is null");
            return std::nullopt;
        }
        boundary->resize(size);
        // A card of 400 by 600 becomes 800 by 1200 pixels. The ratio of 2 set on the image lets
        // the painter go on working in logical units, so the card fills the whole picture.
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        // A new image holds undefined pixels; cleared first, the places that the card does not
        // paint stay transparent.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is saved.
            QPainter painter(&image);
            boundary->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG") || png.isEmpty()) {
            Log::debug("captureBoundaryPng: byteData is null");
            return std::nullopt;
        }
        return png;
    } catch (const std::exception& e) {
        Log::error(std::string("captureBoundaryPng failed: ") + e.what());
        return std::nullopt;
    }
}

// A missing clipboard and empty bytes are thrown to the catch below, so each failure is logged and
// reported to the user in one place.
bool shareOrCopyImage(const QByteArray& png) {
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        if (png.isEmpty()) throw std::runtime_error("no image bytes");
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        // Readers that ask for an image rather than PNG bytes (Qt's own) find it too.
        data->setImageData(QImage::fromData(png, "PNG"));
        // The clipboard takes ownership of the data, which must not be deleted or changed
        // afterwards.
        clipboard->setMimeData(data);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Image copied to clipboard"), std::chrono::seconds(3));
        return true;
    } catch (const std::exception& e) {
        Log::error(std::string("shareOrCopyImage failed: ") + e.what());
        AppSnackbar::error(QStringLiteral("Share Failed"), QStringLiteral("Failed to share or copy the image."));
        return false;
    }
}

// Unlike the image, an empty text is not refused: it is copied and reported as copied.
bool shareOrCopyText(const QString& text) {
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        clipboard->setText(text);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Text copied to clipboard"), std::chrono::seconds(3));
        return true;
    } catch (const std::exception& e) {
        Log::error(std::string("shareOrCopyText failed: ") + e.what());
        AppSnackbar::error(QStringLiteral("Share Failed"), QStringLiteral("Failed to share or copy the text."));
        return false;
    }
}

bool copyCardImage(QWidget* card) {
    const std::optional<QByteArray> png = captureBoundaryPng(card);
    // The capture itself shows nothing to the user, so its failure is reported here. A failed copy
    // is reported by shareOrCopyImage, which keeps it to one message for each failure.
    if (!png) {
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Could not generate the image."));
        return false;
    }
    return shareOrCopyImage(*png);
}

// Fills the dialog with a scrolling card above a right-aligned row of buttons. The dialog has to
// be allocated with new, since it deletes itself on close, and the returned card goes with it: the
// pointer must not be used after that.
QWidget* layOutCardDialog(QDialog* dialog, const std::function<QWidget*(QWidget* body)>& buildCard,
                          const std::vector<CardDialogAction>& actions, std::optional<QMargins> margins) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto* v = new QVBoxLayout(dialog);
    // Without margins given, the layout keeps those of the style.
    if (margins) v->setContentsMargins(*margins);
    auto* scroll = new QScrollArea(dialog);
    // The holder follows the width of the view, which lets the card be centred in it, and a card
    // taller than the view scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    // The card must not be null, as its width is read at the end.
    QWidget* card = buildCard(holder);
    hv->addWidget(card, 0, Qt::AlignHCenter);
    // Takes up the height left over, so a short card stays at the top.
    hv->addStretch(1);
    scroll->setWidget(holder);
    v->addWidget(scroll, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (const CardDialogAction& action : actions) {
        auto* b = new QToolButton(dialog);
        b->setObjectName(action.objectName);
        b->setText(action.glyph);
        b->setToolTip(action.tooltip);
        b->setAccessibleName(action.tooltip);
        // An action without a function of its own becomes a close button. The dialog is the
        // context of both connections, so neither fires once it is gone.
        if (action.run) QObject::connect(b, &QToolButton::clicked, dialog, action.run);
        else QObject::connect(b, &QToolButton::clicked, dialog, &QDialog::close);
        row->addWidget(b);
    }
    v->addLayout(row);
    // A card 400 wide asks for 432 and gets 440; one 500 wide gets 532.
    dialog->resize(std::max(card->width() + 32, 440), 760);
    return card;
}

int flexFor(double weight) { return static_cast<int>(std::floor(weight * 10.0 + 0.5)); }

namespace {

// Makes one line of the table, the header and the body lines alike, as a widget of wrapping labels
// with one label for each cell.
QWidget* statRow(const QStringList& cells, const std::vector<double>& weights, bool header, const QColor& accent,
                 QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < cells.size(); ++i) {
        auto* cell = new QLabel(cells[i], row);
        cell->setWordWrap(true);
        cell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font(QStringLiteral("Roboto"));
        font.setPixelSize(header ? 11 : 10);
        font.setWeight(header ? QFont::Bold : QFont::Normal);
        cell->setFont(font);
        // The header in its colour's role, the cells in the text's, both made again on a switch.
        AppTheme::styleWith(cell, [ink = header ? AppTheme::inkRole(accent) : std::function<QColor()>(&AppColors::primaryText)] {
            // The transparent background lets the tint of a shaded row show through behind its
            // cells.
            return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::readable(ink(), cardFill())));
        });
        // A cell beyond the given weights counts as 1.0: weights of 2 and 1 with three cells give
        // stretches of 20, 10 and 10.
        const double weight = i < static_cast<int>(weights.size()) ? weights[static_cast<std::size_t>(i)] : 1.0;
        layout->addWidget(cell, flexFor(weight), Qt::AlignTop);
    }
    return row;
}

}  // namespace

// Stacks the header and the rows as separate widgets, each with its own layout. No grid joins
// them: their columns line up because every line is given the same weights and spacing, so a
// change to either has to reach them all.
QWidget* buildStatBlockTable(const std::vector<double>& columnWeights, const QColor& accent, const QStringList& header,
                             const std::vector<StatBlockRow>& rows, QWidget* parent) {
    auto* table = new QWidget(parent);
    table->setObjectName(QStringLiteral("statBlockTable"));
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(statRow(header, columnWeights, true, accent, table));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* block = new QWidget(table);
        block->setObjectName(QStringLiteral("statBlockRow"));
        // Makes the plain widget paint the background that its style sheet gives it.
        block->setAttribute(Qt::WA_StyledBackground);
        const bool shaded = i % 2 == 1;  // the second, fourth, ... row
        block->setProperty("shaded", shaded);
        if (shaded)
            AppTheme::styleWith(block, [] {
                QColor tint = AppColors::primaryText();
                tint.setAlphaF(0.04);
                // The selector keeps the tint to the block; without it the labels inside would
                // take the rule too and darken again. The name has to carry the alpha: black text
                // gives #0a000000, where the short form would paint solid black.
                return QStringLiteral("#statBlockRow { background: %1; }").arg(tint.name(QColor::HexArgb));
            });
        auto* inner = new QVBoxLayout(block);
        inner->setContentsMargins(0, 1, 0, 1);
        inner->setSpacing(0);
        inner->addWidget(statRow(rows[i].cells, columnWeights, false, accent, block));
        // The note sits inside the block, below the cells and across their full width, so it
        // shares the shading of its row. An empty note adds no label and no height.
        if (!rows[i].note.isEmpty()) {
            auto* note = new QLabel(rows[i].note, block);
            note->setObjectName(QStringLiteral("statBlockNote"));
            note->setWordWrap(true);
            QFont font(QStringLiteral("Roboto"));
            font.setPointSizeF(8.5);
            note->setFont(font);
            AppTheme::styleWith(note, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(cardFill()))); });
            inner->addWidget(note);
        }
        column->addWidget(block);
    }
    return table;
}

}  // namespace tallyhorn::share_card
