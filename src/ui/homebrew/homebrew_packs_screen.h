#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/future.h"
#include "core/homebrew/homebrew_pack.h"
#include "ui/homebrew/homebrew_form_dialogs.h"

class QVBoxLayout;

namespace tallyhorn {

class SplitPaneController;
class SplitPane;

// The "New homebrew pack" dialog: name, author, game system and base faction. Changing the
// game system reads its catalogues first and clears the chosen faction.
class HbNewPackDialog : public HbDialog {
    Q_OBJECT
public:
    using CatalogueSource = std::function<Future<QStringList>(QString gameSystemKey)>;
    struct Values {
        QString name;
        QString author;
        QString gameSystem;
        std::optional<QString> baseCatalogue;
        QStringList catalogues;  // the base factions offered for the game system
    };
    HbNewPackDialog(QStringList gameSystems, Values values, CatalogueSource catalogues, QWidget* parent = nullptr);
    const Values& values() const { return values_; }
    // "Create" is offered: a name that is not blank and a chosen faction.
    bool canCreate() const;
    // Picks another game system as a user would; ends when its catalogues are shown.
    Future<void> pickGameSystem(const QString& key);
    // True when closed with "Create".
    Future<bool> result() const { return saved(); }

protected:
    bool closing(bool savePressed) override;

private:
    void redraw();
    void refreshCreate();

    QStringList gameSystems_;
    Values values_;
    CatalogueSource catalogues_;
};

// A pack's card in the packs list: it reports taps and Enter, and carries the pack's menu.
class HbPackCard : public QFrame {
    Q_OBJECT
public:
    HbPackCard(std::function<void()> onOpen, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onOpen_;
};

// The entry of the homebrew editor ("/homebrew"): every installed pack as a card, new packs,
// pack files imported and exported, packs deleted. On wide layouts a pack opens in the pane
// beside the list; otherwise as a page of its own. The list follows every save of the pane's
// pack screen.
class HomebrewPacksScreen : public QWidget {
    Q_OBJECT
public:
    using PackPtr = std::shared_ptr<HomebrewPack>;
    // The native file-open dialog: the chosen file, or nothing. It may throw.
    using FilePicker = std::function<std::optional<QString>()>;

    explicit HomebrewPacksScreen(QWidget* parent = nullptr);
    ~HomebrewPacksScreen() override;

    const std::vector<PackPtr>& packs() const { return packs_; }
    bool isLoading() const { return loading_; }
    SplitPaneController* pane() const { return pane_; }
    // The id of the pack the pane shows, while the pane is on screen.
    std::optional<std::string> panePackId() const;
    // Replaces the native file-open dialog of the import (tests).
    void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }

    // The screen's operations, as its buttons and menus run them; each ends when its dialogs
    // have closed and its files are written.
    Future<void> reload();
    Future<void> createPack();
    Future<void> open(PackPtr pack);
    Future<void> deletePack(PackPtr pack);
    Future<void> exportPack(PackPtr pack);
    Future<void> importPack();

    // The base factions a new pack may extend on a game system: its catalogues less libraries,
    // "Unaligned" ones and compiled homebrew, sorted.
    static Future<QStringList> baseCatalogues(QString gameSystemKey);
    // The delete question's text for a pack used by the named lists.
    static QString deleteMessage(const HomebrewPack& pack, const QStringList& listNames);

private:
    void redrawList();
    QWidget* packsList();
    QWidget* packCard(const PackPtr& pack, bool selected);
    void closePaneIfShowing(const HomebrewPack& pack);

    SplitPaneController* pane_;
    SplitPane* split_ = nullptr;
    QWidget* main_ = nullptr;
    QVBoxLayout* mainLayout_ = nullptr;
    QWidget* shownList_ = nullptr;
    std::vector<PackPtr> packs_;
    bool loading_ = true;
    FilePicker picker_;
};

}  // namespace tallyhorn
