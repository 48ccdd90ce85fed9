/*
 * Edits three preferences and shows their effect at once. The slider and the selector write into
 * the shared screen state, and that state's change signals refresh the label, the slider and the
 * selector, so a change made elsewhere appears here too. Moving the slider changes only the state;
 * "Apply" is what stores the scale. The wide-layouts switch bypasses the state: it writes its
 * preference directly and then sends resize events to the shown widgets. The state is held by
 * reference and must outlive the section.
 */
#include "ui/settings/appearance_section.h"
#include "ui/theme/role_widgets.h"

#include "ui/settings/preference_sections.h"

#include "ui/settings/section_rows.h"

#include "app/settings/prefs.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/theme_selector.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

QLabel* helpText(const QString& text, const QString& name, QWidget* parent) {
    // Rich text only for the 1.4 line height; the words themselves are escaped.
    auto* label = new MutedLabel(QStringLiteral("<div style=\"line-height:140%\">%1</div>").arg(text.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    label->setObjectName(name);
    label->setProperty("muted", true);
    label->setWordWrap(true);
    TextStyle::apply(label, 12);
    return label;
}

// Saves in the background: the detached future lets the click handler go on without waiting for
// the write.
void storeFontScale(double scale) { SectionRows::savePreference("fontSizeMultiplier", scale).detach(); }

}  // namespace

int AppearanceSection::positionOf(double scale) {
    // Rounds to the nearest step, then clamps, so a stored scale outside the slider's range still
    // gets a valid position. 1.0 gives 5, 1.25 gives 7.5 and so 8, and 3.0 gives 25, cut to 15.
    return std::clamp(static_cast<int>(std::lround((scale - 0.5) * 10)), 0, sliderSteps);
}

QString AppearanceSection::fontSizeLabel(double scale) {
    // Rounding matters because the product can fall just under the whole number: 1.15 * 100 is
    // 114.99999999999999, which truncation would show as 114%.
    return QStringLiteral("Font Size: %1%").arg(std::lround(scale * 100));
}

AppearanceSection::AppearanceSection(SettingsScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("appearanceSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Font size: label and slider in the ratio 1 to 2, "Apply" under them on the right.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    fontLabel_ = new QLabel(this);
    fontLabel_->setObjectName(QStringLiteral("fontSizeLabel"));
    TextStyle::apply(fontLabel_, TextStyle::baseSize, QFont::Bold);
    row->addWidget(fontLabel_, 1);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("fontSizeSlider"));
    // Whole positions keep the slider on exact steps; scaleAt turns them into scales, so position
    // 5 is 1.0 and 15 is 2.0.
    slider_->setRange(0, sliderSteps);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::NoTicks);
    row->addWidget(slider_, 2);
    column->addLayout(row);
    // The new scale comes back through the state's changed signal, which calls showFontScale; the
    // label needs no update here.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { state_.fontScale.set(scaleAt(position)); });

    column->addSpacing(8);
    auto* applyRow = new QHBoxLayout;
    applyRow->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(QStringLiteral("fontSizeApply"));
    applyRow->addWidget(apply_);
    column->addLayout(applyRow);
    connect(apply_, &QPushButton::clicked, this, [this] {
        storeFontScale(state_.fontScale.value());
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Font size applied"), std::chrono::seconds(2));
    });

    column->addSpacing(8);
    column->addWidget(helpText(QStringLiteral("Adjust the font size for the entire app. This affects all text throughout the "
                                              "application. Use the Apply button to save your changes."),
                               QStringLiteral("fontSizeHelp"), this));
    column->addSpacing(16);

    // The wide-layouts switch.
    auto* wideRow = new QHBoxLayout;
    wideRow->setSpacing(12);
    auto* wideTexts = new QVBoxLayout;
    wideTexts->setSpacing(2);
    auto* wideTitle = new QLabel(QStringLiteral("Wide layouts"), this);
    wideTitle->setObjectName(QStringLiteral("wideLayoutsTitle"));
    TextStyle::apply(wideTitle, TextStyle::baseSize, QFont::Bold);
    wideTexts->addWidget(wideTitle);
    wideTexts->addWidget(helpText(QStringLiteral("On large windows and landscape tablets, show related screens side by side "
                                                 "with a navigation rail. Turn off to use the phone layout everywhere."),
                                  QStringLiteral("wideLayoutsSubtitle"), this));
    wideRow->addLayout(wideTexts, 1);
    wideSwitch_ = new SettingsSwitch(this);
    wideSwitch_->setObjectName(QStringLiteral("wideLayoutsSwitch"));
    wideSwitch_->setAccessibleName(QStringLiteral("Wide layouts"));
    // Set before the toggled signal is connected, so that showing the stored value does not write
    // it again or lay out the screens.
    wideSwitch_->setChecked(WideLayoutPreference::enabled());
    wideRow->addWidget(wideSwitch_, 0, Qt::AlignVCenter);
    column->addLayout(wideRow);
    connect(wideSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        WideLayoutPreference::set(on);
        // Reads the preference back, so the switch shows the value in force even if the new one
        // was not taken over.
        wideSwitch_->setChecked(WideLayoutPreference::enabled());
        relayoutAllScreens();
    });
    column->addSpacing(16);

    // The theme selector, made again whenever the chosen theme changes.
    selectorHost_ = new QWidget(this);
    selectorHost_->setObjectName(QStringLiteral("themeSelectorHost"));
    selectorBox_ = new QVBoxLayout(selectorHost_);
    selectorBox_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(selectorHost_);
    rebuildSelector();

    showFontScale();
    // Connected after the first showFontScale and rebuildSelector calls, which fill the widgets
    // from the state. With this section as context, the connections end when it is destroyed,
    // although the state lives on.
    connect(&state_.fontScale, &RxValueCellBase::changed, this, [this] { showFontScale(); });
    connect(&state_.selectedThemeId, &RxValueCellBase::changed, this, [this] { rebuildSelector(); });
}

void AppearanceSection::showFontScale() {
    const double scale = state_.fontScale.value();
    fontLabel_->setText(fontSizeLabel(scale));
    const QString percent = QStringLiteral("%1%").arg(std::lround(scale * 100));
    slider_->setToolTip(percent);
    slider_->setAccessibleName(QStringLiteral("Font size ") + percent);
    // Without the blocker, setValue would emit valueChanged and write the rounded scale back: a
    // stored 1.25 would move the slider to position 8 and turn the state into 1.3.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionOf(scale));
}

void AppearanceSection::rebuildSelector() {
    if (selector_) {
        selector_->hide();
        // A rebuild can start inside the old selector's own callback, by way of handleThemeChange
        // and the state's signal. Deleting it there would destroy the object whose code is still
        // running, so it is only hidden now and deleted from the event loop.
        selector_->deleteLater();
    }
    selector_ = new ThemeSelector(state_.selectedThemeId.value(), [this](const QString& id) { handleThemeChange(id); }, selectorHost_);
    selectorBox_->addWidget(selector_);
}

void AppearanceSection::handleThemeChange(const QString& themeId) {
    // Choosing the current theme again stops here, which spares a rebuild of the selector and a
    // new application of the same theme.
    if (themeId == state_.selectedThemeId.value()) return;
    state_.selectedThemeId.set(themeId);
    AppColors::applyTheme(themeId);
    // The state may have no screen, and a hidden one is painted anyway when it is next shown.
    if (QWidget* screen = state_.screen(); screen && screen->isVisible()) screen->update();
}

void registerAppearanceSettings() {
    SettingsContent::shared().appearance = [](SettingsScreenState& state, QWidget* parent) -> QWidget* {
        return new AppearanceSection(state, parent);
    };
}

void relayoutAllScreens() {
    // Layout choices follow the width a widget sees; a resize to the same size makes each one
    // decide again with the switch's new value.
    QList<QPointer<QWidget>> widgets;
    // The widgets are collected before any event is sent, since a layout change can create or
    // delete widgets while the events are handled.
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible()) widgets.append(w);
    for (const QPointer<QWidget>& w : widgets) {
        // An earlier widget's new layout may have deleted or hidden this one; the QPointer is null
        // after a deletion.
        if (!w || !w->isVisible()) continue;
        QResizeEvent same(w->size(), w->size());
        // sendEvent delivers before it returns, so the event can live on the stack; postEvent
        // would need one on the heap.
        QApplication::sendEvent(w, &same);
    }
}

}  // namespace tallyhorn
