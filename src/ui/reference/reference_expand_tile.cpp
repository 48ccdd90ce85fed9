#include "ui/reference/reference_expand_tile.h"

#include "ui/reference/reference_page_storage.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/role_labels.h"

#include <QtCore/QPointer>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

// The tile's arrow, in the secondary ink; on a row's colour the page's sheet draws it in the row's
// secondary ink, by its place under its tile.
class ReferenceTileArrow : public SecondaryWrapLabel {
    Q_OBJECT

public:
    using SecondaryWrapLabel::SecondaryWrapLabel;
};

// A header that also toggles on Enter (a push button already does on Space). Named by the
// page's sheet.
class ReferenceTileHeader : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    // A button measures its own text, of which it has none: the header is as large as the row
    // the tile puts in it, so a title never loses its last line or its descenders.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint(); }
};

ReferenceExpandTile::ReferenceExpandTile(const QString& name, bool openAtStart, const QString& storageKey, QWidget* parent)
    : QFrame(parent), name_(name), storageKey_(storageKey), expanded_(openAtStart) {
    setObjectName(QStringLiteral("referenceTile:") + name);
    setProperty("tileName", name);
    setProperty("referenceTile", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new ReferenceTileHeader(this);
    header_->setObjectName(QStringLiteral("referenceTileHeader"));
    header_->setProperty("tileHeader", true);
    header_->setFocusPolicy(Qt::StrongFocus);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setAccessibleName(name);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 8, 8, 8);
    headerColumn_ = new QVBoxLayout;
    headerColumn_->setSpacing(2);
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(8);
    headerColumn_->addLayout(titleRow_);
    row->addLayout(headerColumn_, 1);
    auto* arrow = new ReferenceTileArrow(QString(), header_);
    arrow->setWordWrap(false);
    arrow->setTextFormat(Qt::PlainText);
    TextStyle::apply(arrow, 14, QFont::Normal);
    arrow->setProperty("secondary", true);
    arrow->setObjectName(QStringLiteral("referenceTileArrow"));
    arrow_ = arrow;
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    layout->addWidget(header_);
    bodyHost_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(bodyHost_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    layout->addWidget(bodyHost_);
    connect(header_, &QPushButton::clicked, this, [this] {
        if (expandable_) setExpanded(!expanded_);
    });
    bodyHost_->setVisible(expanded_);
    arrow->setText(expanded_ ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
}

void ReferenceExpandTile::setExpanded(bool expanded) {
    if (!expandable_) expanded = false;
    if (storageKey_.size())
        if (auto* store = ReferencePageStorage::of(this)) store->write(storageKey_, expanded);
    restored_ = true;  // a state set now wins over the stored one
    if (expanded == expanded_) return;
    expanded_ = expanded;
    bodyHost_->setVisible(expanded);
    static_cast<QLabel*>(arrow_)->setText(expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
    emit expandedChanged(expanded);
}

void ReferenceExpandTile::setExpandable(bool expandable) {
    expandable_ = expandable;
    arrow_->setVisible(expandable);
    if (!expandable) {
        expanded_ = false;
        bodyHost_->hide();
    }
}

void ReferenceExpandTile::showEvent(QShowEvent* event) {
    // The arrow reads on the tile's own colour: the list-item colour for rows and rule tiles (a
    // page's secondary text was light grey on their light grey), the page's text elsewhere. The
    // holder marks the tile after making it, so this is decided once it is shown.
    if (arrow_ && !arrowStyled_) {
        arrowStyled_ = true;
        QPointer<ReferenceExpandTile> self(this);
        auto ink = [self] {
            const QString turn = self ? self->property("turn").toString() : QString();
            QColor fill = AppColors::cardBackground();
            if (self && (self->property("referenceRowTile").toBool() || self->property("ruleTile").toBool() || turn == QLatin1String("other")))
                return AppTheme::listItemSecondaryText();
            if (turn == QLatin1String("yourturn")) fill = AppColors::yourTurnStratagem();
            else if (turn == QLatin1String("opponentsturn")) fill = AppColors::opponentTurnStratagem();
            else if (turn == QLatin1String("eitherplayer")) fill = AppColors::eitherPlayerStratagem();
            return AppTheme::readable(AppColors::secondaryText(), fill);
        };
        auto sheet = [](const QColor& colour) { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(colour)); };
        // A sheet of its own restyles the arrow, already styled: only when the sheets above do not
        // already draw it in its colour. A switch sets it anew (the sheets above change with it).
        const QColor wanted = ink();
        if (arrow_->palette().color(arrow_->foregroundRole()).rgba() != wanted.rgba()) arrow_->setStyleSheet(sheet(wanted));
        QPointer<QWidget> arrow(arrow_);
        AppTheme::onRestyle(arrow_, [arrow, ink, sheet] {
            if (arrow) arrow->setStyleSheet(sheet(ink()));
        });
    }
    // The store is reachable once the tile sits in its page.
    if (!restored_ && storageKey_.size()) {
        restored_ = true;
        if (auto* store = ReferencePageStorage::of(this))
            if (auto open = store->read(storageKey_); open && *open != expanded_) setExpanded(*open);
    }
    QFrame::showEvent(event);
}

}  // namespace tallyhorn

#include "reference_expand_tile.moc"
