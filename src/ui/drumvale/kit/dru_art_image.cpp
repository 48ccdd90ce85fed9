/*
 * Pictures from the art service are found through a game system's index, decoded to the size they
 * are drawn at and painted with fit, padding, tint or a disc behind them. In DruArtImage,
 * setOptions() and refresh() lead to resolve(), which gets the index, then a file; showResult()
 * takes the file and rebuild() decodes it and chooses between picture, placeholder and fallback.
 * Index and file may arrive later, so a request number and a guarded pointer drop answers that
 * come too late. DruFactionName uses the same index to colour a name with the faction's accent.
 */
#include "ui/drumvale/kit/dru_art_image.h"

#include "app/drumvale/art/dru_art_service.h"

#include "ui/drumvale/style/dru_accent.h"
#include "ui/drumvale/style/dru_style.h"

#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QStyleOption>

#include <cmath>

namespace tallyhorn {

namespace {

// Callers rely on this check before they dereference the game system id or the registered service.
bool artApplies(const std::optional<std::string>& gameSystemId) {
    return gameSystemId && druStyled(*gameSystemId) && DruArtService::registered();
}

QSize paddedSize(QSize inner, const QMargins& padding) {
    return QSize(inner.width() + padding.left() + padding.right(), inner.height() + padding.top() + padding.bottom());
}

}  // namespace

DruArtImage::DruArtImage(Options options, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druArtImage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setOptions(std::move(options));
}

// The returned widget has no parent yet; the caller has to put it into a parent or a layout. The
// name is moved into the resolver, which runs only once the index is there.
DruArtImage* DruArtImage::faction(std::optional<std::string> gameSystemId, std::optional<std::string> factionName, QColor colour,
                                  double size, QMargins padding, QWidget* placeholder) {
    Options o;
    o.gameSystemId = std::move(gameSystemId);
    o.resolver = [name = std::move(factionName)](const DruArtIndex& index) {
        return index.factionIconByName(name ? std::optional<std::string_view>(*name) : std::nullopt);
    };
    o.width = o.height = size;
    o.fit = Fit::contain;
    o.padding = padding;
    o.placeholder = placeholder;
    // A bright faction colour, with a luminance above 0.3, gets a disc behind the emblem.
    if (DruAccent::luminance(colour) > 0.3) o.backing = QColor::fromRgba(DruPalette::emblemDisc);
    return new DruArtImage(std::move(o));
}

DruArtImage* DruArtImage::unit(std::optional<std::string> gameSystemId, std::optional<std::string> entryId, QMargins padding,
                               std::vector<std::string> pickEntryIds, QWidget* placeholder, double size) {
    Options o;
    o.gameSystemId = std::move(gameSystemId);
    o.resolver = [id = std::move(entryId), picks = std::move(pickEntryIds)](const DruArtIndex& index) {
        // The view points into the id the lambda itself holds, so it stays valid for the whole
        // call.
        return index.portraitByEntryId(id ? std::optional<std::string_view>(*id) : std::nullopt, false, picks);
    };
    o.width = o.height = size;
    o.fit = Fit::cover;
    o.borderRadius = 6;
    o.padding = padding;
    o.placeholder = placeholder;
    return new DruArtImage(std::move(o));
}

// Replaces everything at once and starts a new lookup. The placeholder and fallback belong to this
// widget from here on: old ones are deleted unless the new options use them again, which has to be
// compared before options_ is overwritten.
void DruArtImage::setOptions(Options options) {
    for (QWidget* old : {options_.placeholder, options_.fallback})
        if (old && old != options.placeholder && old != options.fallback) old->deleteLater();
    options_ = std::move(options);
    for (QWidget* w : {options_.placeholder, options_.fallback})
        if (w) {
            w->setParent(this);
            w->hide();
        }
    // An infinite width means "as wide as the layout allows"; the height stays fixed in both
    // cases.
    if (std::isinf(options_.width))
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resolve();
}

void DruArtImage::refresh() { resolve(); }

void DruArtImage::resolve() {
    if (!artApplies(options_.gameSystemId)) {
        // Nothing will be loaded, so the waiting is over: being settled lets rebuild() prefer the
        // fallback to the placeholder.
        settled_ = true;
        rebuild();
        return;
    }
    // Each lookup gets its own number. When the options change while an older lookup is under way,
    // its late answer carries a lower number and is ignored.
    const int request = ++requestCounter_;
    DruArtService* service = DruArtService::registered();
    QPointer<DruArtImage> self(this);
    auto withIndex = [self, request](const DruArtService::IndexPtr& index) {
        if (!self || self->requestCounter_ != request) return;
        DruArtService* art = DruArtService::registered();
        // No index, no resolver and no match in the index all end the same way: a result without a
        // file.
        const auto address = index && self->options_.resolver ? self->options_.resolver(*index) : std::nullopt;
        if (!address || !art) {
            self->showResult(request, std::nullopt);
            return;
        }
        // A file already at hand is shown in the same call, without a turn through the
        // placeholder.
        if (auto known = art->cached(*address)) {
            self->showResult(request, known);
            return;
        }
        auto file = art->image(*address);
        // The callback holds a copy of the future to read its result from. A failed download
        // counts as having no picture.
        file.onFinished([self, request, file] {
            if (!self) return;
            self->showResult(request, file.hasError() ? std::nullopt : file.result());
        });
    };
    // An index already loaded is used at once; otherwise the same steps run when it arrives, with
    // null standing for a failed load.
    if (auto index = service->peek(*options_.gameSystemId)) {
        withIndex(index);
    } else {
        auto load = service->forSystem(*options_.gameSystemId);
        load.onFinished([withIndex, load] { withIndex(load.hasError() ? nullptr : load.result()); });
    }
    // The first time, this shows the placeholder during the wait. On a later refresh settled_ is
    // already true, so the earlier picture stays until the new answer comes.
    if (!settled_) rebuild();
}

void DruArtImage::showResult(int request, std::optional<QString> file) {
    if (requestCounter_ != request) return;
    // The same file again needs no work. The first result passes even when it is empty, because
    // settling can swap the placeholder for the fallback.
    if (settled_ && file == shownFile_) return;
    shownFile_ = std::move(file);
    settled_ = true;
    rebuild();
}

double DruArtImage::boxWidth() const { return std::isinf(options_.width) ? width() - options_.padding.left() - options_.padding.right() : options_.width; }

// The whole amount taken off each dimension, half of it on either side: a box 50 wide with a disc
// loses 12, which leaves a picture area of 38.
double DruArtImage::pictureInset() const { return options_.backing ? 0.24 * boxWidth() : 0.0; }

void DruArtImage::decode() {
    picture_ = QPixmap();
    decodedFile_.clear();
    if (!shownFile_) return;
    // An explicit cache width wins. Otherwise the drawn width is scaled to device pixels, so 44 at
    // a ratio of 1.5 gives 66; 0 stands for the stored size, as an infinite width gives nothing to
    // scale to.
    if (options_.cacheWidth)
        decodeWidth_ = *options_.cacheWidth;
    else if (!std::isinf(options_.width))
        decodeWidth_ = static_cast<int>(std::lround(options_.width * devicePixelRatioF()));
    else
        decodeWidth_ = 0;
    QImageReader reader(*shownFile_);
    const QSize stored = reader.size();
    // The reader scales while loading, so the size has to be set before read(). The height follows
    // the proportions: 400 by 300 at a width of 100 becomes 100 by 75, and never less than 1.
    if (decodeWidth_ > 0 && stored.isValid() && stored.width() > 0)
        reader.setScaledSize(QSize(decodeWidth_, std::max(1, static_cast<int>(std::lround(stored.height() * double(decodeWidth_) / stored.width())))));
    const QImage image = reader.read();
    if (image.isNull()) return;  // the fallback shows instead
    QImage drawn = image;
    if (options_.tint) {
        // SourceIn keeps the picture's transparency and replaces its colours with the tint; the
        // conversion makes sure there is an alpha channel to work with.
        drawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&drawn);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(drawn.rect(), *options_.tint);
    }
    picture_ = QPixmap::fromImage(drawn);
    // Set only after success, so a file that could not be read still counts as not decoded and is
    // tried again on the next rebuild.
    decodedFile_ = *shownFile_;
}

void DruArtImage::rebuild() {
    if (shownFile_ != std::optional<QString>(decodedFile_) || (shownFile_ && picture_.isNull())) decode();
    if (!shownFile_) {
        picture_ = QPixmap();
        decodedFile_.clear();
    }
    QWidget* shown = nullptr;
    // The fallback has its turn only once the lookup is settled; without one the placeholder
    // stays.
    if (picture_.isNull()) shown = settled_ && options_.fallback ? options_.fallback : options_.placeholder;
    for (QWidget* w : {options_.placeholder, options_.fallback})
        if (w) w->setVisible(w == shown);
    if (shown) shown->setGeometry(QRect(QPoint(options_.padding.left(), options_.padding.top()), shown->sizeHint()));
    // The size hint depends on whether there is a picture, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize DruArtImage::sizeHint() const {
    if (!picture_.isNull()) {
        const int w = std::isinf(options_.width) ? 0 : static_cast<int>(std::lround(options_.width));
        return paddedSize(QSize(w, static_cast<int>(std::lround(options_.height))), options_.padding);
    }
    QWidget* shown = settled_ && options_.fallback ? options_.fallback : options_.placeholder;
    return shown ? paddedSize(shown->sizeHint(), options_.padding) : QSize(0, 0);
}

void DruArtImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // These children are in no layout, so they are placed by hand inside the padding.
    for (QWidget* w : {options_.placeholder, options_.fallback})
        if (w && w->isVisible()) w->setGeometry(QRect(QPoint(options_.padding.left(), options_.padding.top()), w->sizeHint()));
}

void DruArtImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = boxWidth();
    const QRectF box(options_.padding.left(), options_.padding.top(), w, options_.height);
    if (options_.borderRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, options_.borderRadius, options_.borderRadius);
        p.setClipPath(clip);
    }
    const double inset = pictureInset();
    if (options_.backing) {
        p.setPen(Qt::NoPen);
        p.setBrush(*options_.backing);
        // The disc's diameter is the shorter side of the box, so it stays round in a box that is
        // not square.
        const double d = std::min(box.width(), box.height());
        p.drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
    }
    const QRectF inner(box.center().x() - (box.width() - inset) / 2, box.center().y() - (box.height() - inset) / 2,
                       box.width() - inset, box.height() - inset);
    const QSizeF source = picture_.deviceIndependentSize();
    if (source.isEmpty() || inner.isEmpty()) return;
    QSizeF target = inner.size();
    if (options_.fit != Fit::fill) {
        const double sx = inner.width() / source.width(), sy = inner.height() / source.height();
        // Contain takes the smaller scale, cover the larger. A 200 by 100 picture in a 40 by 40
        // area has the scales 0.2 and 0.4: contain draws it 40 by 20, cover 80 by 40 with the
        // excess clipped.
        const double s = options_.fit == Fit::contain ? std::min(sx, sy) : std::max(sx, sy);
        target = QSizeF(source.width() * s, source.height() * s);
    }
    // On a disc the picture is centred, whatever alignment the options ask for.
    const Qt::Alignment a = options_.backing ? Qt::AlignCenter : options_.alignment;
    double x = inner.left() + (inner.width() - target.width()) / 2, y = inner.top() + (inner.height() - target.height()) / 2;
    if (a & Qt::AlignLeft) x = inner.left();
    if (a & Qt::AlignRight) x = inner.right() - target.width();
    if (a & Qt::AlignTop) y = inner.top();
    if (a & Qt::AlignBottom) y = inner.bottom() - target.height();
    // Cuts off what cover draws beyond the area. Intersecting keeps the rounded corners set above,
    // which a plain replacement would lose.
    p.setClipRect(inner, options_.borderRadius > 0 ? Qt::IntersectClip : Qt::ReplaceClip);
    p.drawPixmap(QRectF(QPointF(x, y), target), picture_, QRectF(QPointF(0, 0), QSizeF(picture_.size())));
}

DruFactionName::DruFactionName(QString name, std::optional<std::string> gameSystemId, QColor background, QFont font,
                               std::optional<QColor> colour, QWidget* parent)
    : QLabel(parent), name_(std::move(name)), gameSystemId_(std::move(gameSystemId)), baseColour_(colour) {
    Q_UNUSED(background);  // the look's panel colour: what DruAccent judges against
    setObjectName(QStringLiteral("druFactionName"));
    setFont(font);
    setText(name_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The base colour comes first, so the name has a colour while the index loads and keeps it if
    // the load fails.
    applyIndex(nullptr);
    if (artApplies(gameSystemId_)) {
        DruArtService* service = DruArtService::registered();
        if (auto index = service->peek(*gameSystemId_)) {
            applyIndex(index.get());
        } else {
            auto load = service->forSystem(*gameSystemId_);
            QPointer<DruFactionName> self(this);
            load.onFinished([self, load] {
                if (self && !load.hasError()) self->applyIndex(load.result().get());
            });
        }
    }
}

void DruFactionName::applyIndex(const DruArtIndex* index) {
    // Without a base colour the palette gives it. The first call, without an index, writes that
    // same colour back, so a later call with the index still starts from it.
    const QColor base = baseColour_ ? *baseColour_ : palette().color(QPalette::WindowText);
    if (index) {
        const auto accent = index->accentByName(name_.toStdString());
        colour_ = DruAccent::of(accent ? std::optional<quint32>(*accent) : std::nullopt, base);
    } else {
        colour_ = base;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour_);
    setPalette(pal);
    update();
}

// A minimum width of 0 lets a layout squeeze the label below its text; paintEvent() then shortens
// the name.
QSize DruFactionName::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void DruFactionName::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    // Only the drawn text is shortened. The label keeps the full name, so its size hint still asks
    // for room for all of it.
    const QString shown = fontMetrics().elidedText(name_, Qt::ElideRight, contentsRect().width());
    p.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shown);
}

}  // namespace tallyhorn
