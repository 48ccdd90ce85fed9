#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/reference/reference_recent.h"
#include "core/reference/reference_search.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ReferenceSearchLink;
class ReferenceSearchScope;

// A search field above a reference page's content. Typed queries search from 2 characters, 400
// ms after the last keystroke; the grouped hits, or with the empty field focused the recent hits
// of the Reference tab's source, take the content's place. Inside a page of the Reference tab's
// side pane it shows only its content and its searches run in the tab's own field.
class ReferenceSearchableBody : public QWidget {
    Q_OBJECT
public:
    // What the body shows now.
    enum class View { content, recent, searching, hits, noResults };

    ReferenceSearchableBody(QWidget* content, const QString& initialQuery, const QString& factionName,
                            std::shared_ptr<ReferenceSearchLink> link, int maxWidth, QWidget* parent = nullptr);
    ~ReferenceSearchableBody() override;

    static constexpr int debounceMs = 400;

    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The widget the content is placed in: content made with it as parent is not moved again.
    QWidget* contentHost() const { return contentHost_; }
    // A new faction becomes the priority faction and re-runs an active search; empty keeps the old.
    void setFactionName(const QString& factionName);
    // No faction comes first any more (the page shows another unit, which may name none).
    void clearFactionName() { priorityFaction_.clear(); }
    // Puts the query in the field and searches at once (the debounced search follows).
    void setSearch(const QString& query, const QString& priorityFaction = {});

    View view() const { return view_; }
    QLineEdit* field() const { return field_; }
    bool isForwarding() const { return forwardTo_.has_value(); }
    const std::vector<ReferenceSearchResult>& hits() const { return hits_; }
    const QString& priorityFaction() const { return priorityFaction_; }

    // The hit list's groups in their fixed order: the title of each kind for the Reference tab's
    // profile, and the icon of a kind.
    static QString groupTitle(ReferenceItemType type, const ReferenceTerms& terms);
    static QString iconFor(ReferenceItemType type);
    // The route and arguments a hit opens; none for a weapon ability (a dialog) and for an
    // enhancement without detachment and faction (nothing).
    static std::optional<std::pair<QString, QVariant>> routeFor(const ReferenceSearchResult& hit);
    // Shows an answer as a finished search does (benchmarks time the drawing alone).
    void showHits(std::vector<ReferenceSearchResult> hits);
    // Opens a hit as a tap does: records it as recent and opens its page or dialog.
    void openHit(const ReferenceSearchResult& hit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onTextChanged();
    void performSearch(const QString& query);
    void refresh();
    QWidget* buildHits();
    QWidget* buildRecent(const std::vector<RecentReferenceResult>& recent);
    void openRecent(const RecentReferenceResult& recent);
    bool focusInField() const;
    std::string cacheKey() const;
    void routeSearch(const QString& query, const QString& faction);

    QWidget* content_ = nullptr;
    QString initialQuery_;
    QString priorityFaction_;
    std::shared_ptr<ReferenceSearchLink> link_;
    int maxWidth_;
    QWidget* bar_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* contentHost_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* resultHost_ = nullptr;
    QPointer<QWidget> recentView_;
    ReferenceSearchScope* scope_ = nullptr;
    QTimer debounce_;
    std::vector<ReferenceSearchResult> hits_;
    bool searching_ = false;
    bool hitsShown_ = false;  // the hit list on screen shows hits_
    View view_ = View::content;
    quint64 searchGeneration_ = 0;
    bool started_ = false;
    struct Forward {
        std::function<void(const QString&, const QString&)> onSearch;
    };
    std::optional<Forward> forwardTo_;
};

}  // namespace tallyhorn
