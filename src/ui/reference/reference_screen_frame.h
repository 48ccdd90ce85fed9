#pragma once

#include "ui/base/page.h"

#include <QtCore/QMargins>

#include <functional>
#include <optional>

class QScrollArea;

namespace tallyhorn {

class ReferenceSearchableBody;

// The frame every reference page shares: a page (its header hidden when embedded in the side
// pane) whose body is a searchable reference body, and the loading, failed and loaded states of
// its content. Keeps the page's store of open cards and tiles.
class ReferenceScreenFrame : public Page {
    Q_OBJECT
public:
    ReferenceScreenFrame(const QString& title, const QString& objectName, bool embedded, const QString& priorityFaction, int maxWidth,
                         const QString& initialQuery = {}, QWidget* parent = nullptr);
    // A page of the same frame without a search field (the mission pages have none).
    ReferenceScreenFrame(const QString& title, const QString& objectName, bool embedded, QWidget* parent = nullptr);

    // The search body around the content; null on a page without a search field.
    ReferenceSearchableBody* searchBody() const { return body_; }
    bool isEmbedded() const { return embedded_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    // The scroll area of the loaded content (none while loading or failed).
    QScrollArea* contentScroll() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

    void showLoading(const QColor& spinner);
    // The error text in the error colour and a "Retry" that runs `retry`.
    void showError(const QString& text, std::function<void()> retry);
    // A vertically scrolling column of the sections, at most `maxWidth` wide and centred, with a
    // scroll anchor for controls that keep their place.
    void showColumn(QWidget* column, int maxWidth, QMargins margins = {});
    // Content that scrolls by itself (or needs no scrolling).
    void showContent(QWidget* content);
    // A message or small block centred in the page (an empty state).
    void showCentred(QWidget* child);

    // A fresh generation for a load; an answer whose generation is stale is dropped.
    quint64 nextGeneration() { return ++generation_; }
    bool isCurrent(quint64 generation) const { return generation == generation_; }

private:
    void setContent(QWidget* content);

    ReferenceSearchableBody* body_ = nullptr;
    QWidget* plainContent_ = nullptr;  // the content of a page without a search field
    QScrollArea* scroll_ = nullptr;
    bool embedded_;
    bool loading_ = true;
    std::optional<QString> error_;
    quint64 generation_ = 0;
};

}  // namespace tallyhorn
