#pragma once

#include "ui/base/page.h"

#include <QtCore/QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ReferenceSearchableBody;
class ReferenceSearchLink;
class SplitPaneController;
class SplitPane;

// The Reference tab's first page ("/reference"): the rule-book and mission cards and the
// factions of the tab's game under the search field. Wide, the pages it opens show in a side
// pane; narrow, they open as full pages. Reloads when the game changes.
class ReferenceFactionListScreen : public Page {
    Q_OBJECT
public:
    ReferenceFactionListScreen(const QString& initialQuery = {}, const QString& priorityFaction = {}, QWidget* parent = nullptr);
    ~ReferenceFactionListScreen() override;

    // Loads (again); also what "Retry" does. An answer for a superseded load is dropped.
    void loadFactions();
    // Opens a page from the list: in the side pane when it is shown, else as a full page.
    void open(const QString& route, const QVariant& arguments = {});

    bool isLoading() const { return loading_; }
    const std::optional<QString>& message() const { return message_; }
    const std::vector<std::string>& factions() const { return factions_; }
    SplitPaneController* pane() const { return pane_; }
    ReferenceSearchableBody* searchBody() const { return body_; }
    const std::shared_ptr<ReferenceSearchLink>& searchLink() const { return link_; }

private:
    void showList();
    void onTabChanged();

    std::shared_ptr<ReferenceSearchLink> link_;
    SplitPaneController* pane_ = nullptr;
    SplitPane* split_ = nullptr;
    ReferenceSearchableBody* body_ = nullptr;
    std::vector<std::string> factions_;
    bool loading_ = true;
    bool coreRules_ = true;
    bool primaryMissions_ = false;
    bool secondaryMissions_ = false;
    bool chapterApproved_ = false;
    QString rulesTitle_ = QStringLiteral("Core Rules");
    std::optional<QString> message_;
    std::optional<std::string> loadedKey_;
    std::optional<std::string> paneKey_;
    std::optional<std::string> systemId_;
    quint64 loadGeneration_ = 0;
};

}  // namespace tallyhorn
