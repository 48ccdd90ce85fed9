/*
 * Shows stat icons from a system's art and lets a view be built with or without them. DruStatIcon
 * wraps one picture in a term tip, with the fitted name as its fallback. DruStatIcons calls its
 * builder at once, with icons if the index is already loaded and otherwise without, then again if
 * a load brings some. Both builds pass through build(), which swaps the old view for the new one.
 */
#include "ui/drumvale/kit/dru_stat_icon.h"

#include "app/drumvale/art/dru_art_service.h"

#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tallyhorn {

namespace {

// The stat's name on one line, scaled down until it fits its box.
class FittedName : public QWidget {
public:
    FittedName(QString text, int size) : text_(std::move(text)) {
        setObjectName(QStringLiteral("druStatIconName"));
        setFixedSize(size, size);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setPointSizeF(TextStyle::scaledFontSize(11));
        const QFontMetricsF fm(f);
        const double width = fm.horizontalAdvance(text_);
        // Text is only shrunk, never enlarged: a name measuring 36 in a box of 18 is drawn at half
        // the font size. this-> is needed because the local width hides the method.
        if (width > this->width() && width > 0) f.setPointSizeF(f.pointSizeF() * this->width() / width);
        p.setFont(f);
        p.setPen(AppColors::mutedText());
        p.drawText(rect(), int(Qt::AlignCenter | Qt::TextSingleLine), text_);
    }

private:
    QString text_;
};

}  // namespace

QString DruStatIcon::nameOf(const QString& name) {
    // Anchored at the end, so stars inside a name stay. "Def **" loses its stars, and the second
    // trim drops the space they leave. Only the last run goes: "A* *" becomes "A*".
    static const QRegularExpression stars(QStringLiteral("\\*+$"));
    QString label = name.trimmed();
    label.remove(stars);
    return label.trimmed();
}

DruStatIcon::DruStatIcon(std::optional<std::string> gameSystemId, QString statName, double size, std::optional<QColor> colour,
                         QWidget* parent)
    : QWidget(parent), label_(nameOf(statName)) {
    setObjectName(QStringLiteral("druStatIcon"));
    const int box = static_cast<int>(std::lround(size));
    DruArtImage::Options o;
    o.gameSystemId = gameSystemId;
    // Captures its own copy of the label, so the resolver does not depend on this widget when the
    // index arrives.
    o.resolver = [label = label_.toStdString()](const DruArtIndex& index) { return index.art().statIcon(label); };
    o.width = o.height = size;
    o.fit = DruArtImage::Fit::contain;
    auto* loading = new QWidget;
    // Same box as the fallback name, so the layout does not jump when loading ends without a
    // picture.
    loading->setFixedSize(box, box);
    o.placeholder = loading;
    o.fallback = new FittedName(label_, box);
    o.tint = colour ? *colour : AppColors::secondaryText();
    image_ = new DruArtImage(std::move(o));
    tip_ = new DruTermTip(gameSystemId, label_, std::nullopt, image_, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only the tip goes into the layout; the image was handed to it above.
    layout->addWidget(tip_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

DruArtService* DruStatIcons::service(const std::optional<std::string>& gameSystemId) {
    // A non-null result therefore implies that the id is set, which lets the constructor of
    // DruStatIcons dereference it unchecked.
    if (!gameSystemId || !druStyled(*gameSystemId)) return nullptr;
    return DruArtService::registered();
}

std::optional<DruStatIcons::Lookup> DruStatIcons::fromIndex(const std::optional<std::string>& gameSystemId, const DruArtIndex* index) {
    if (!index || index->art().statIcons().empty()) return std::nullopt;
    // A copy, because the index is a borrowed pointer while the lookup's functions may be called
    // long after it is gone.
    const DruArt art = index->art();
    const auto has = [art](const QString& statName) { return art.statIcon(statName.toStdString()).has_value(); };
    return Lookup{[gameSystemId, has](const QString& statName) -> QWidget* {
                      // Asks first, so a stat without a picture gives null instead of an icon
                      // showing its name. A new icon has no parent: the caller must place it.
                      return has(statName) ? new DruStatIcon(gameSystemId, statName, 18) : nullptr;
                  },
                  has};
}

DruStatIcons::DruStatIcons(std::optional<std::string> gameSystemId, Builder builder, QWidget* parent)
    : QWidget(parent), gameSystemId_(std::move(gameSystemId)), builder_(std::move(builder)) {
    setObjectName(QStringLiteral("druStatIcons"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DruArtService* art = service(gameSystemId_);
    if (!art) {
        build(nullptr);
        return;
    }
    if (auto index = art->peek(*gameSystemId_)) {
        build(index.get());
        return;
    }
    build(nullptr);
    auto load = art->forSystem(*gameSystemId_);
    // The load may finish after this widget is deleted; the guarded pointer then reads null. A
    // failed load keeps the view built without icons.
    QPointer<DruStatIcons> self(this);
    load.onFinished([self, load] {
        if (self && !load.hasError()) self->build(load.result().get());
    });
}

// The index is needed only during the call. If the builder returned null before, built_ is null
// and the builder is asked again even without a lookup.
void DruStatIcons::build(const DruArtIndex* index) {
    const auto lookup = fromIndex(gameSystemId_, index);
    // Without a lookup before and after, the builder would make the same view again.
    if (built_ && !lookup && !hasLookup_) return;
    // Set before the builder runs, so a builder that reads hasLookup() sees the new state.
    hasLookup_ = lookup.has_value();
    if (built_) {
        layout()->removeWidget(built_);
        // Deleted later rather than at once, so events still being handled by the old view can
        // finish.
        built_->deleteLater();
        built_ = nullptr;
    }
    built_ = builder_ ? builder_(this, lookup) : nullptr;
    if (built_) layout()->addWidget(built_);
}

}  // namespace tallyhorn
