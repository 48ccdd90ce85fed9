#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/future.h"
#include "ui/homebrew/homebrew_form_dialogs.h"
#include "ui/homebrew/homebrew_route_args.h"

class QVBoxLayout;

namespace tallyhorn {

// A dialog of a few answers, one button each, and "Cancel"; gives the chosen answer's key.
class HbChoiceDialog : public HbDialog {
    Q_OBJECT
public:
    HbChoiceDialog(const QString& title, const std::vector<std::pair<QString, QString>>& answers, QWidget* parent = nullptr);
    // Presses the answer of that label as a user would; false when there is none.
    bool choose(const QString& label);
    Future<std::optional<QString>> result() const { return result_.future(); }

protected:
    void done(int code) override;

private:
    std::optional<QString> answer_;
    Promise<std::optional<QString>> result_;
};

// Shows the choice dialog; the key of the answer picked, or nothing when dismissed.
Future<std::optional<QString>> hbChoose(QWidget* context, const QString& title,
                                        const std::vector<std::pair<QString, QString>>& answers);

// The "Pack settings" dialog: it edits its own copies of the pack's settings.
class HbPackSettingsDialog : public HbDialog {
    Q_OBJECT
public:
    struct Values {
        QString name;
        QString author;
        QString description;
        bool markEntryNames = false;
        bool aheadOfReference = false;
    };
    explicit HbPackSettingsDialog(Values values, QWidget* parent = nullptr);
    Values& values() { return values_; }
    Future<bool> result() const { return saved(); }

private:
    void redraw();
    Values values_;
};

// One homebrew pack: its settings and its content sections. Every change is saved at once
// through the pack store and recompiled; the editors it opens change the pack in place and the
// pack is saved when they close. Shown as a page, or embedded in the packs screen's pane, where
// it has no app bar and `onChanged` runs after every save and restore.
class HomebrewPackScreen : public QWidget {
    Q_OBJECT
public:
    HomebrewPackScreen(HomebrewRouteArgs args, bool embedded = false, std::function<void()> onChanged = {},
                       QWidget* parent = nullptr);

    const std::shared_ptr<HomebrewPack>& pack() const { return args_.pack; }
    bool isEmbedded() const { return embedded_; }
    bool isLoaded() const { return context_ != nullptr; }
    const std::optional<QString>& loadError() const { return loadError_; }
    const QStringList& issues() const { return issues_; }
    // Ends when the compile context has loaded or failed to load.
    Future<void> loaded() const { return loaded_.future(); }

    // The screen's operations, as its buttons run them; each ends when its dialogs have closed
    // and its save has finished.
    Future<void> editHeader();
    Future<void> restoreBackup();
    Future<void> persist();
    Future<void> editRule(int index);  // -1: a new rule
    Future<void> addRuleChange();
    Future<void> editRuleChange(int index);
    Future<void> openDetachment(int index);  // -1: a new detachment
    Future<void> removeOfficialDetachments();
    Future<void> openUnit(int index);  // -1: a new unit
    Future<void> replaceUnit();
    Future<void> removeOfficialUnits();
    Future<void> addKeyword();
    Future<void> editExclusiveGroup(int index);  // -1: a new group
    Future<void> removeExclusiveGroup(int index);

    // The names the pickers offer: the base faction's army rules, detachments and units.
    std::vector<std::string> officialRuleNames() const;
    std::vector<std::string> officialUnitNames() const;

private:
    Future<void> loadContext();
    void redraw();
    QWidget* header();
    std::vector<QWidget*> actions();
    QWidget* warningsCard();
    std::vector<QWidget*> sections();
    QWidget* armyRulesSection();
    QWidget* detachmentsSection();
    QWidget* unitsSection();
    QWidget* keywordsSection();
    QWidget* exclusiveSection();
    QWidget* sectionButton(const QString& icon, const QString& text, std::function<Future<void>()> action);
    // Confirms the removal of the named item; on yes applies it, redraws and saves.
    Future<void> remove(const QString& name, std::function<void()> apply);
    // Opens the editor of a unit or detachment (`fresh` appended when the index is none) and
    // drops a new one that is still nameless when the editor closes.
    template <class T>
    Future<void> openItem(std::vector<T> HomebrewPack::*list, T* HomebrewRouteArgs::*slot, int index, T fresh, const QString& route);
    // Opens an editor route and saves when it closes.
    Future<void> push(const QString& route, HomebrewRouteArgs next);

    HomebrewRouteArgs args_;
    bool embedded_;
    std::function<void()> onChanged_;
    std::shared_ptr<const HomebrewCompileContext> context_;
    std::optional<QString> loadError_;
    QStringList issues_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    Promise<void> loaded_;
};

}  // namespace tallyhorn
