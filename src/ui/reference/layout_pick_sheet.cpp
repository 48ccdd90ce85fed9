/*
 * Builds the sheet of layout tiles and turns its closing into an optional base image. A tile or
 * the random button starts preview, a detached coroutine that opens the full-screen view and waits
 * for its answer. A confirmed pick reports to onChosen and dismisses the sheet with the base
 * image, which awaitChoice converts for the caller of show. The handlers and running previews
 * share one PickState, which keeps them from opening two previews or using a sheet that is gone.
 */
#include "ui/reference/layout_pick_sheet.h"
#include "ui/theme/app_theme.h"

#include "ui/reference/layout_fullscreen_view.h"
#include "ui/reference/layout_thumbnail.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <random>

namespace tallyhorn {
namespace {

// Returns a reference to one function-local object, so what setRandomIndexForTests stores is what
// randomIndex reads.
std::function<int(int)>& randomIndexSeam() {
    static std::function<int(int)> seam;
    return seam;
}

// Needs a count of at least 1, as the distribution runs from 0 to count - 1; show returns early
// for an empty list. A count of 3 gives 0, 1 or 2. An index from the seam is used as it is and
// must lie in the same range.
int randomIndex(int count) {
    if (randomIndexSeam()) return randomIndexSeam()(count);
    std::random_device device;
    std::mt19937 generator(device());
    return std::uniform_int_distribution<int>(0, count - 1)(generator);
}

// Held by shared_ptr in the handlers and coroutine frames, so it outlives show. The QPointer does
// not own the sheet and turns null when the sheet is deleted, which preview checks after waiting.
struct PickState {
    QPointer<BottomSheet> sheet;
    std::function<void(bool)> onChosen;
    bool previewOpen = false;
};

// Opens the preview with its pick button; the sheet closes with the layout only when the pick
// was pressed while the sheet is still shown.
Future<void> preview(std::shared_ptr<PickState> state, LayoutImage layout, bool random) {
    // The flag is set before the view opens and cleared once it answers, so a second tap meanwhile
    // does nothing. The parameters are taken by value because the coroutine goes on after the
    // handler that started it has returned.
    if (!state->sheet || state->previewOpen) co_return;
    state->previewOpen = true;
    Future<std::optional<bool>> opened = LayoutFullscreenView::open(state->sheet, layout, true);
    const std::optional<bool> picked = co_await opened;
    state->previewOpen = false;
    // Both none and false count as not picked. The sheet is checked again because it may have been
    // hidden or deleted during the wait; then neither onChosen nor dismiss is called.
    if (picked != std::optional<bool>(true) || !state->sheet || !state->sheet->isVisible()) co_return;
    // Called before dismiss, so the caller hears how the layout was chosen before the sheet is
    // told to close.
    if (state->onChosen) state->onChosen(random);
    state->sheet->dismiss(QString::fromStdString(layout.baseImage));
}

Future<std::optional<std::string>> awaitChoice(Future<QVariant> closed) {
    const QVariant value = co_await closed;
    // An invalid value and an empty string both become none, so a caller that gets a value has a
    // non-empty one.
    if (!value.isValid() || value.toString().isEmpty()) co_return std::nullopt;
    co_return value.toString().toStdString();
}

}  // namespace

void LayoutPickSheet::setRandomIndexForTests(std::function<int(int)> pick) { randomIndexSeam() = std::move(pick); }

Future<std::optional<std::string>> LayoutPickSheet::show(QWidget* context, std::vector<LayoutImage> layouts,
                                                         std::optional<std::string> currentBaseImage,
                                                         std::function<void(bool)> onChosen, QString title) {
    Q_UNUSED(context);
    if (layouts.empty()) return Future<std::optional<std::string>>::ready(std::nullopt);

    auto state = std::make_shared<PickState>();
    state->onChosen = std::move(onChosen);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("layoutPickSheet"));
    AppTheme::styleWith(body, [] { return QStringLiteral("#layoutPickSheet{background:%1;}").arg(AppColors::modalBackground().name()); });
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* handle = new QWidget;
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(36, 4);
    AppTheme::styleWith(handle, [] { return QStringLiteral("background:%1;border-radius:2px;").arg(AppColors::secondaryText().name()); });
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("layoutPickTitle"));
    TextStyle::apply(heading, 17, 600);
    column->addWidget(heading);

    auto* hint = new QLabel(QStringLiteral("Tap a layout to preview and pick it, or draw at random."));
    hint->setObjectName(QStringLiteral("layoutPickHint"));
    hint->setWordWrap(true);
    TextStyle::apply(hint, 13);
    AppTheme::styleWith(hint, [] { return QStringLiteral("color:%1;").arg(AppColors::secondaryText().name()); });
    column->addWidget(hint);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const LayoutImage& layout : layouts) {
        // Without a current base image no tile is marked.
        const bool selected = currentBaseImage && *currentBaseImage == layout.baseImage;
        // The layout is captured by copy, since the vector it comes from ends with show while the
        // tile lives on.
        auto* tile = new LayoutThumbnail(layout, LayoutThumbnail::defaultHeight, std::nullopt, selected,
                                         [state, layout] { preview(state, layout, false).detach(); });
        row->addWidget(tile, 1);
    }
    column->addLayout(row);

    auto* draw = new QPushButton(QStringLiteral("Draw random"));
    draw->setObjectName(QStringLiteral("layoutDrawRandom"));
    draw->setIcon(AppIcons::icon(QStringLiteral("dice-5-outline"), AppColors::primaryText()));
    AppTheme::styleWith(draw, [] { return QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:8px;padding:8px;}")
                            .arg(AppColors::cardBorder().name()); });
    // The handler keeps its own copy of the list, and with body as context the connection ends
    // when body is destroyed.
    QObject::connect(draw, &QPushButton::clicked, body, [state, layouts] {
        const LayoutImage& drawn = layouts[static_cast<std::size_t>(randomIndex(static_cast<int>(layouts.size())))];
        preview(state, drawn, true).detach();
    });
    column->addWidget(draw);

    BottomSheet* sheet = BottomSheet::open(body);
    state->sheet = sheet;
    // The name must match the one the LayoutThumbnail constructor builds from the letter; if it is
    // not found, focus stays where it was.
    if (QWidget* first = body->findChild<QWidget*>(QStringLiteral("layoutThumbnail:") + QString::fromStdString(layouts.front().letter)))
        first->setFocus();
    return awaitChoice(sheet->result());
}

}  // namespace tallyhorn
