/*
 * Builds the small widgets that settings rows are made of and routes the saving of a setting.
 * helpText() fills its label through setHelpText(), while actionTile() sets two icon() labels
 * around a text() label inside a flat button. No state is kept here between calls: the widgets go
 * to the parent passed in, and the delete dialog goes back to the caller.
 */
#include "ui/settings/section_rows.h"

#include "app/settings/preference_store.h"
#include "app/shell/app_preferences.h"
#include "app/base/service_registry.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {

QLabel* SectionRows::helpText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("helpText"));
    label->setWordWrap(true);
    // The line height comes from inline HTML that setHelpText() writes, so the label has to read
    // its text as rich text.
    label->setTextFormat(Qt::RichText);
    setHelpText(label, text);
    TextStyle::apply(label, 12);
    // Made again on a palette switch (a grey fixed once was 1.7:1 on another palette's card).
    AppTheme::styleWith(label, [] {
        return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground())));
    });
    return label;
}

void SectionRows::setHelpText(QLabel* label, const QString& text) {
    // Escaping comes before the line breaks are replaced, or the <br> tags would be escaped too:
    // "a<b", a newline and "c" become "a&lt;b<br>c".
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    label->setText(QStringLiteral("<div style=\"line-height:140%;\">%1</div>").arg(html));
    label->setAccessibleName(text);
}

QLabel* SectionRows::icon(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a parent the pixmap is made for a pixel ratio of 1.0. An unknown name leaves a
    // hidden label, which takes no room in a layout.
    if (AppIcons::has(name)) label->setPixmap(AppIcons::pixmap(name, colour, size, parent ? parent->devicePixelRatioF() : 1.0));
    else label->hide();
    return label;
}

QLabel* SectionRows::text(const QString& text, double size, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps any markup in a title visible as typed instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    TextStyle::apply(label, size, weight);
    return label;
}

QPushButton* SectionRows::actionTile(const QString& icon, const QString& title, std::function<void()> onTap,
                                     QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setFlat(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setAccessibleName(title);
    // The transparent 2-pixel border holds the room of the focus border, so the content does not
    // shift when focus arrives.
    AppTheme::styleWith(tile, [] { return QStringLiteral("QPushButton { text-align: left; border: 2px solid transparent; border-radius: 6px; "
                                       "background: transparent; padding: 0px; }"
                                       "QPushButton:hover { background: %1; } QPushButton:focus { border-color: %2; }")
                            .arg(AppTheme::css(AppColors::primaryTextWithOpacity10()), AppTheme::css(AppTheme::focusRing())); });
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    // The class name is needed here because the parameter `icon` hides the function.
    row->addWidget(SectionRows::icon(icon, AppColors::primaryText(), 24, tile));
    auto* label = text(title, 16, QFont::Bold, tile);
    label->setObjectName(QStringLiteral("tileTitle"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    row->addWidget(SectionRows::icon(QStringLiteral("chevron-right"), AppColors::secondaryText(), 24, tile));
    // A push button takes its size hint from its own text and icon, both unset here, and not from
    // the layout inside it. The height is therefore set by hand, with 16 for the 8-pixel margins
    // above and below: a 22-pixel label gives 38.
    tile->setMinimumHeight(label->sizeHint().height() + 16);
    tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    QObject::connect(tile, &QPushButton::clicked, tile, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
    return tile;
}

MessageDialog* SectionRows::openDeleteDialog(const QString& title, const QString& message) {
    MessageDialog* dialog = MessageDialog::open(title, message, {QStringLiteral("Cancel"), QStringLiteral("Delete")});
    // The button is found by an object name that ends in its label, so the label in the list above
    // and this name must change together.
    if (auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Delete")))
        followWarning(remove, QColor(0xF4, 0x43, 0x36), QStringLiteral(" font-weight: bold;"));
    return dialog;
}

// The controller is looked up on each call, so one registered later is used from then on. The
// arguments are moved only in the branch that returns, which leaves them whole for the fallback.
Future<void> SectionRows::savePreference(std::string key, Json value) {
    if (AppPreferences* preferences = ServiceRegistry::shared().find<AppPreferences>())
        return preferences->savePreference(std::move(key), std::move(value));
    return PreferenceStore::to().setByKey(key, value);
}

}  // namespace tallyhorn
