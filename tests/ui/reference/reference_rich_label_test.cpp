// A reference page's rich rule text answers every hint and height a label of its text answers,
// on real rule texts of the game data, but lays the text out once per width (a label lays it out
// again for each answer, and once more to put back its own width), and draws what a label draws.
#include "ui/support/ui_test_support.h"

#include "support/test_data.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_rich_label.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::test {
namespace {

// The first `count` rule texts of a real catalogue, with their markup, as a datasheet shows them.
QStringList realRuleTexts(const std::filesystem::path& catalogue, int count) {
    const QString xml = QString::fromStdString(readFile(catalogue));
    static const QRegularExpression description(QStringLiteral("<characteristic name=\"Description\"[^>]*>([^<]+)</characteristic>"));
    QStringList out;
    for (auto it = description.globalMatch(xml); it.hasNext() && out.size() < count;) {
        QString text = it.next().captured(1);
        text.replace(QStringLiteral("&apos;"), QStringLiteral("'")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out << UIUtils::ruleDialogHtml(text);
    }
    return out;
}

class ReferenceRichLabelTest : public ShellFixture {
protected:
    // A shown page under the reference sheet holding the label.
    template <typename Label>
    Label* shown(Label* label) {
        pages_.push_back(std::make_unique<QWidget>());
        QWidget* page = pages_.back().get();
        AppTheme::styleWith(page, catalogueReferenceStyle);
        auto* layout = new QVBoxLayout(page);
        label->setParent(page);
        layout->addWidget(label);
        layout->addStretch(1);
        page->resize(560, 900);
        page->show();
        processEvents();
        return label;
    }
    std::vector<std::unique_ptr<QWidget>> pages_;
};

TEST_F(ReferenceRichLabelTest, RealRuleTextsAnswerWhatALabelAnswersAtEveryWidthAndTextSize) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");
    const QStringList texts = realRuleTexts(data / "Imperium - Space Marines.cat", 40);
    ASSERT_GE(texts.size(), 20);
    const std::vector<int> widths{0, 1, 40, 150, 238, 378, 521, 531, 1000, QWIDGETSIZE_MAX};
    for (const double scale : {1.0, 1.6}) {
        TextStyle::setScale(scale);
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE("text " + std::to_string(i) + " at text x" + std::to_string(scale) + ": " + texts[i].left(60).toStdString());
            // Both as the page makes them: 14 pixels, with the label's margins and alignment.
            auto* label = shown(new QLabel);
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(true);
            label->setText(texts[i]);
            auto* rich = shown(new ReferenceRichLabel(texts[i]));
            for (QLabel* l : {label, static_cast<QLabel*>(rich)}) {
                TextStyle::apply(l, 14);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                l->setContentsMargins(i % 3, i % 2, 0, i % 4);
            }
            processEvents();
            EXPECT_EQ(rich->sizeHint(), label->sizeHint());
            EXPECT_EQ(rich->minimumSizeHint(), label->minimumSizeHint());
            for (int w : widths) EXPECT_EQ(rich->heightForWidth(w), label->heightForWidth(w)) << "at " << w;
        }
        pages_.clear();
    }
    TextStyle::setScale(1.0);
}

// Measured at a width, the text is laid out once for it: asked again (by this label or another of
// its text), and drawn at that width, it is not laid out again.
TEST_F(ReferenceRichLabelTest, ATextIsLaidOutOncePerWidthAndDrawnFromThatLayout) {
    const QString text = UIUtils::ruleDialogHtml(QStringLiteral(
        "Each time this model makes an attack, re-roll a Hit roll of 1. While this model is leading a unit, each time a model in "
        "that unit makes a melee attack, add 1 to the Wound roll."));
    const auto at300 = [](ReferenceRichLabel* label) {
        label->setFixedWidth(300);
        return label;
    };
    auto* first = shown(at300(new ReferenceRichLabel(text)));
    processEvents();
    (void)first->sizeHint();
    (void)first->minimumSizeHint();
    first->repaint();
    const std::uint64_t settled = ReferenceRichLabel::textLayouts();
    // The hints and the height at the width it is shown at, asked again, and drawn again.
    (void)first->sizeHint();
    (void)first->minimumSizeHint();
    (void)first->heightForWidth(300);
    first->repaint();
    EXPECT_EQ(ReferenceRichLabel::textLayouts(), settled) << "laid out again for an answer it had";
    // Another label of the same text and font measures nothing.
    auto* second = shown(at300(new ReferenceRichLabel(text)));
    processEvents();
    (void)second->sizeHint();
    (void)second->minimumSizeHint();
    EXPECT_EQ(second->heightForWidth(300), first->heightForWidth(300));
    EXPECT_EQ(ReferenceRichLabel::textLayouts(), settled) << "another label of the text laid it out again";
    // A new width is one layout.
    (void)second->heightForWidth(180);
    EXPECT_EQ(ReferenceRichLabel::textLayouts(), settled + 1);
}

// It draws what the label the page drew its rule texts with drew.
TEST_F(ReferenceRichLabelTest, ItDrawsWhatTheLabelItReplacesDrew) {
    const QString text = UIUtils::ruleDialogHtml(QStringLiteral("**Deadly Demise D3:** when this model is destroyed, roll one D6 before removing it."));
    for (const bool fitted : {true, false}) {
        SCOPED_TRACE(fitted ? "at its height" : "in a taller box");
        auto* label = shown(new WrapLabel(text));
        label->setTextFormat(Qt::RichText);
        auto* rich = shown(new ReferenceRichLabel(text));
        for (QLabel* l : {static_cast<QLabel*>(label), static_cast<QLabel*>(rich)}) {
            TextStyle::apply(l, 14);
            l->setFixedWidth(260);
            if (!fitted) l->setFixedHeight(90);
        }
        processEvents();
        ASSERT_EQ(rich->size(), label->size());
        const QImage expected = label->grab().toImage();
        const QImage image = rich->grab().toImage();
        ASSERT_EQ(image.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) differing += image.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
        pages_.clear();
    }
}

}  // namespace
}  // namespace tallyhorn::test
