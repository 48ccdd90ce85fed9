// Rich text in a wrapped label is drawn from one laid-out document per text, font and width,
// shared by every label that shows it: it must draw what a plain QLabel of the same text draws,
// pixel for pixel, whatever its sheet, alignment, insets and palette.
#include "ui/support/ui_test_support.h"

#include "ui/reference/markup_text.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <map>

namespace tallyhorn::test {
namespace {

class WrapLabelDrawingTest : public ShellFixture {};

const QString kAbility = QStringLiteral("<b>Rites of Battle:</b> Once per battle round, one unit from your army with this ability can use "
                                        "it. If it does, select one <i>Stratagem</i> and reduce its cost by 1CP.");

TEST_F(WrapLabelDrawingTest, RichTextDrawsAsALabelOfItsOwnWould) {
    struct Case {
        const char* what;
        QString html;
        QString sheet;  // of the page the label sits on
        int width;
        int extraHeight;  // the label taller than its text
        std::function<void(QLabel*)> setUp;
    };
    const Case cases[] = {
        {"an ability under the app's sheet", kAbility, {}, 300, 0, [](QLabel* l) { TextStyle::apply(l, 14); }},
        {"narrow, page ink", kAbility, QStringLiteral("QLabel { color: #2a6f97; }"), 140, 0, [](QLabel* l) { TextStyle::apply(l, 12); }},
        {"secondary text", UIUtils::ruleDialogHtml(QStringLiteral("**Leader:** this model can be attached to a unit.")), {}, 260, 0,
         [](QLabel* l) { l->setProperty("secondary", true); }},
        {"centred in a taller label", kAbility, {}, 320, 40, [](QLabel* l) { l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); }},
        {"at the bottom, right", kAbility, {}, 320, 30, [](QLabel* l) { l->setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"margins, indent and frame", kAbility, QStringLiteral("QLabel { color: white; background: #303030; }"), 280, 0,
         [](QLabel* l) {
             l->setMargin(5);
             l->setIndent(7);
             l->setContentsMargins(3, 4, 6, 2);
         }},
        {"a framed label", kAbility, {}, 280, 0,
         [](QLabel* l) {
             l->setFrameShape(QFrame::Box);
             l->setLineWidth(2);
         }},
        {"italic and bold runs", QStringLiteral("<i>Assault, Heavy</i>, <b>Sustained Hits 1</b> &amp; a real &lt; sign"), {}, 200, 0,
         [](QLabel* l) { TextStyle::apply(l, 13, QFont::DemiBold); }},
        {"disabled", kAbility, {}, 300, 0, [](QLabel* l) { l->setEnabled(false); }},
        {"shown only", kAbility, {}, 300, 0, [](QLabel* l) { l->setTextInteractionFlags(Qt::NoTextInteraction); }},
    };
    const auto layoutsAtStart = WrapLabel::documentLayouts();
    for (const char* theme : {"cream", "standard_dark"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + ": " + c.what);
            QWidget page;
            if (!c.sheet.isEmpty()) page.setStyleSheet(c.sheet);
            auto* layout = new QVBoxLayout(&page);
            auto* own = new QLabel(&page);
            QLabel* shared = new WrapLabel(QString(), &page);
            for (QLabel* label : {own, shared}) {
                label->setTextFormat(Qt::RichText);
                label->setWordWrap(true);
                label->setText(c.html);
                c.setUp(label);
                layout->addWidget(label);
            }
            page.show();
            processEvents();
            const int height = own->heightForWidth(c.width) + c.extraHeight;
            ASSERT_EQ(shared->heightForWidth(c.width) + c.extraHeight, height);
            for (QLabel* label : {own, shared}) label->setFixedSize(c.width, height);
            processEvents();
            const QImage expected = own->grab().toImage();
            const auto layoutsBefore = WrapLabel::documentLayouts();
            const QImage drawn = shared->grab().toImage();
            EXPECT_LE(WrapLabel::documentLayouts() - layoutsBefore, 1U);
            ASSERT_EQ(drawn.size(), expected.size());
            EXPECT_EQ(drawn, expected);
        }
    }
    // The texts were drawn from the shared documents (one per text, font and width, whatever the
    // palette), not by each label's own.
    EXPECT_GE(WrapLabel::documentLayouts() - layoutsAtStart, 7U);
}

// Labels of one text at one width share one laid-out document: a datasheet repeats its weapon
// and ability texts in many tiles, and each label laid its text out again to draw it.
TEST_F(WrapLabelDrawingTest, LabelsOfOneTextAndWidthLayItOutOnce) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    const QString text = kAbility + QStringLiteral(" (shared)");
    std::vector<WrapLabel*> labels;
    for (int i = 0; i < 4; ++i) {
        auto* label = new WrapLabel(QString(), &page);
        label->setTextFormat(Qt::RichText);
        label->setText(text);
        label->setFixedWidth(300);
        layout->addWidget(label);
        labels.push_back(label);
    }
    const auto before = WrapLabel::documentLayouts();
    page.show();
    processEvents();
    for (WrapLabel* label : labels) label->repaint();
    EXPECT_EQ(WrapLabel::documentLayouts() - before, 1U);
    // A new width is laid out once more, and is drawn at that width.
    labels.front()->setFixedWidth(200);
    processEvents();
    labels.front()->repaint();
    EXPECT_EQ(WrapLabel::documentLayouts() - before, 2U);
}

// Paints each label receives.
struct PaintCounts : QObject {
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// A datasheet's rich texts, made as its pages make them, drawn once when shown: a label that asks
// for another paint while it paints costs the window a second frame after every click.
TEST_F(WrapLabelDrawingTest, RichTextsOfAPageAskForNoSecondPaintWhenFirstDrawn) {
    Profile weapon;
    weapon.name = "Bolt rifle";
    weapon.id = "w";
    weapon.typeName = "Weapon";
    weapon.characteristics.emplace_back("Range", "", "24\"");
    weapon.characteristics.emplace_back("Special", "", "**Assault:** can shoot after advancing. " + kAbility.toStdString());
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"a reference rich label", [](QWidget* p) { return referenceui::richLabel(QStringLiteral("**Oath of Moment:** select one enemy unit."), 14, AppColors::primaryText(), p); }},
        {"prose", [](QWidget* p) { return new MarkupText(kAbility, 14, AppColors::primaryText(), false, QString(), p); }},
        {"prose with bullets", [](QWidget* p) {
             return new MarkupText(QStringLiteral("Each time this unit fights:\n\n* Re-roll hit rolls of 1.\n* Add 1 to wound rolls."), 14, AppColors::primaryText(), false,
                                   QStringLiteral("<b>Lead:</b> "), p);
         }},
        {"a profile's long text", [weapon](QWidget* p) { return new GenericProfileList({weapon}, GenericProfileList::Options{}, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->addWidget(c.make(&page));
        layout->addStretch(1);
        page.resize(420, 500);
        PaintCounts counts;
        const auto labels = page.findChildren<QLabel*>();
        ASSERT_FALSE(labels.empty());
        for (QLabel* label : labels) label->installEventFilter(&counts);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        processEvents(30);
        for (QLabel* label : labels) {
            if (label->textFormat() != Qt::RichText) continue;
            EXPECT_EQ(counts.paints[label], 1) << label->objectName().toStdString() << ": " << label->text().left(40).toStdString();
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
