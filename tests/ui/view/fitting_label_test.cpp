// A tile's plain label answers the height a label of its text answers at every width: a text
// that fits on one line without wrapping at the width asked, and one that wraps, as measured.
#include "ui/support/ui_test_support.h"

#include "ui/theme/text_style.h"
#include "ui/view/fitting_label.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::test {
namespace {

class FittingLabelTest : public ShellFixture {};

TEST_F(FittingLabelTest, EveryWidthAnswersALabelsHeight) {
    // Values, names and lines of a tile's profiles, short and long, one with a line of its own.
    const QStringList texts{QStringLiteral("3+"),
                            QStringLiteral("6\""),
                            QStringLiteral("-"),
                            QStringLiteral("D6+1*"),
                            QStringLiteral("\u25A0 2"),
                            QStringLiteral("Melee"),
                            QStringLiteral("Master-crafted power weapon (x2)"),
                            QStringLiteral("Assault, Heavy, Rapid Fire 1, Lethal Hits"),
                            QStringLiteral("Each time this model makes an attack that targets a Monster or Vehicle unit, add 1 to the Wound roll."),
                            QStringLiteral("Captain\nwith jump pack")};
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    page.resize(500, 300);
    page.show();
    for (const double scale : {1.0, 1.6}) {
        TextStyle::setScale(scale);
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString() + " at text x" + std::to_string(scale));
            auto* label = new QLabel(text, &page);
            auto* fitting = new FittingLabel(text, &page);
            for (QLabel* l : {label, static_cast<QLabel*>(fitting)}) {
                l->setTextFormat(Qt::PlainText);
                l->setWordWrap(true);
                TextStyle::apply(l, 12);
                layout->addWidget(l);
            }
            processEvents();
            ASSERT_EQ(fitting->sizeHint(), label->sizeHint());
            int differing = 0;
            for (int width = 0; width <= 420; ++width)
                if (fitting->heightForWidth(width) != label->heightForWidth(width) && ++differing < 4)
                    ADD_FAILURE() << "at " << width << ": " << fitting->heightForWidth(width) << " against " << label->heightForWidth(width);
            EXPECT_EQ(differing, 0);
            delete label;
            delete fitting;
        }
    }
    TextStyle::setScale(1.0);
}

}  // namespace
}  // namespace tallyhorn::test
