/*
 * Looks up a game term in the catalogue reference asynchronously and puts the answer in a dialog.
 * The lookup's continuation offers a found description to the companion hook first and builds the
 * program's own dialog when the hook is unset or declines. The hook is one process-wide slot, read
 * when the answer arrives rather than when the term is tapped.
 */
#include "ui/reference/game_term_description.h"

#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/util/text_utils.h"
#include "ui/reference/markup_text.h"
#include "ui/reference/reference_provider.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {
// Built on first call, so a hook can be set even during static initialisation. It starts empty,
// which show() must test, since calling an empty std::function throws; setting another hook
// replaces the last.
GameTermDescription::CompanionDialog& companionTermDialog() {
    static GameTermDescription::CompanionDialog dialog;
    return dialog;
}
}  // namespace

void GameTermDescription::setCompanionDialog(CompanionDialog dialog) { companionTermDialog() = std::move(dialog); }

Future<bool> describeReferenceTerm(QWidget* context, const QString& term) {
    return GameTermDescription::show(context, term, ReferenceSourceResolver::forReferenceTab());
}

Future<bool> GameTermDescription::show(QWidget* context, const QString& term, const EditionReferenceSource& source) {
    // The cast gives null both for no provider and for one of another kind.
    auto provider = std::dynamic_pointer_cast<CatalogueReferenceProvider>(referenceProviderOf(source));
    if (!provider) return Future<bool>::ready(false);
    Promise<bool> shown;
    // The widget may be destroyed while the lookup runs; the QPointer then reads null instead of
    // dangling.
    QPointer<QWidget> caller(context);
    auto answer = provider->describeTerm(term.toStdString());
    // Copied because the source is only a reference, which may not outlive this call.
    const std::optional<std::string> systemId = source.systemId;
    answer.onFinished([answer, shown, caller, systemId]() mutable {
        std::optional<RuleContainer> found;
        try {
            found = answer.result();
        } catch (const std::exception&) {
            // The provider logs its own failures; the caller falls back.
        }
        // A failed lookup leaves found empty, so it ends as false just like an unknown term.
        if (!found || !caller) return shown.setValue(false);
        // A companion game's own term dialog belongs to its pages; every other page shows ours.
        const CompanionDialog& companion = companionTermDialog();
        if (!systemId || !companion || !companion(caller, *found, *systemId)) showDialog(caller, *found);
        shown.setValue(true);
    });
    return shown.future();
}

QDialog* GameTermDescription::showDialog(QWidget* context, const RuleContainer& description) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new QDialog(context ? context->window() : root);
    dialog->setObjectName(QStringLiteral("gameTermDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(280);
    dialog->setMaximumWidth(760);
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog#gameTermDialog { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::tooltipBorder()));
    });
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(toQString(TextUtils::cleanTextForDisplay(description.title)), dialog);
    title->setObjectName(QStringLiteral("gameTermTitle"));
    // Without this QLabel guesses the format and could render a title containing tags as rich
    // text.
    title->setTextFormat(Qt::PlainText);
    TextStyle::apply(title, 16, QFont::Bold);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const QString text = description.text.empty() ? QStringLiteral("No description available.") : toQString(description.text);
    // Needs no parent here: setWidget hands ownership to the scroll area.
    auto* body = new MarkupText(text, 14, AppColors::primaryText());
    body->setObjectName(QStringLiteral("gameTermBody"));
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("gameTermClose"));
    close->setProperty("flat", true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    if (root) root->addModal(dialog, false);
    // Returns at once, unlike exec(). The dialog deletes itself on closing, so callers must not
    // keep the returned pointer beyond that.
    dialog->open();
    return dialog;
}

}  // namespace tallyhorn
