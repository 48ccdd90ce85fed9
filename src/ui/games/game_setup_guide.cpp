/*
 * Loads the pre-battle steps from the reference data and shows them as a scrolling checklist in a
 * bottom sheet. The two halves are separate coroutines: loadSteps() finds and filters the steps,
 * and the caller passes its result to show(). An empty list links them, since it stands for every
 * failure and makes show() return at once, so a missing guide does not stop the flow around it.
 */
#include "ui/games/game_setup_guide.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/reference/reference_data_provider.h"
#include "core/games/setup_guide_steps.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/ui_utils.h"

namespace tallyhorn {

// The provider is taken as a shared pointer by value, so the coroutine keeps it alive while it
// waits.
Future<std::vector<RuleContainer>> GameSetupGuide::loadSteps(std::shared_ptr<ReferenceDataProvider> provider) {
    if (!provider) co_return std::vector<RuleContainer>{};
    try {
        const std::vector<RuleSection> sections = co_await provider->getChapterApprovedSections();
        for (const RuleSection& section : sections) {
            // The first section that matches decides: its filtered containers are returned even
            // when that leaves none, and later sections are not looked at.
            if (!SetupGuideSteps::isMissionSequence(section.sectionName)) continue;
            const std::vector<RuleContainer> containers = co_await provider->getSectionContainers(section.id);
            co_return SetupGuideSteps::filter(containers);
        }
    } catch (const std::exception& e) {
        // A failed load is logged and falls through to the empty list, so callers need no handling
        // of their own.
        Log::warning(std::string("GameSetupGuide: steps not loaded: ") + e.what());
    }
    co_return std::vector<RuleContainer>{};
}

Future<void> GameSetupGuide::show(QWidget* context, std::vector<RuleContainer> steps, int firstNumber) {
    if (steps.empty()) co_return;
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("gameSetupGuide"));
    auto* column = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Setting up your game"), content);
    title->setObjectName(QStringLiteral("guideTitle"));
    TextStyle::apply(title, 18, QFont::DemiBold);
    column->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("The pre-battle sequence (Chapter Approved)."), content);
    TextStyle::apply(subtitle, 13);
    AppTheme::styleWith(subtitle, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    column->addWidget(subtitle);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Numbering goes on from the caller's own steps: with firstNumber 2, the first entry is
        // headed as step 2 and the third as step 4.
        const std::string heading = SetupGuideSteps::heading(firstNumber + static_cast<int>(i), steps[i].title);
        auto* head = new QLabel(UIUtils::ruleDialogHtml(QString::fromStdString(heading)), list);
        head->setObjectName(QStringLiteral("guideStepHeading"));
        head->setTextFormat(Qt::RichText);
        head->setWordWrap(true);
        TextStyle::apply(head, 14, QFont::DemiBold);
        rows->addWidget(head);
        // A step without text keeps its heading and gets no empty label.
        if (!steps[i].text.empty()) {
            auto* body = new QLabel(UIUtils::ruleDialogHtml(QString::fromStdString(steps[i].text)), list);
            body->setObjectName(QStringLiteral("guideStepText"));
            body->setTextFormat(Qt::RichText);
            body->setWordWrap(true);
            TextStyle::apply(body, 12);
            AppTheme::styleWith(body, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
            rows->addWidget(body);
        }
        rows->addSpacing(12);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* go = new QPushButton(QStringLiteral("Continue"), content);
    go->setObjectName(QStringLiteral("guideContinue"));
    go->setDefault(true);
    AppTheme::styleWith(go, [] { return QStringLiteral("background: %1; color: white; padding: 8px;").arg(AppTheme::css(AppColors::accentColor())); });
    column->addWidget(go);
    BottomSheet* sheet = BottomSheet::open(content);
    (void)context;
    // The sheet is the context object, so the connection ends with it. "Continue" and a dismissal
    // by the user both complete result() below, and its value is ignored because the flow carries
    // on either way.
    QObject::connect(go, &QPushButton::clicked, sheet, [sheet] { sheet->dismiss(); });
    go->setFocus();
    (void)co_await sheet->result();
}

}  // namespace tallyhorn
