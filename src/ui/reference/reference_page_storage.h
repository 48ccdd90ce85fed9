#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

class QWidget;

namespace tallyhorn {

// The open or closed state of a reference page's expandable cards and tiles, kept by the page
// under fixed keys ("stratagems_section", "stratagem_" + id...) so that a tile built anew (after
// a search, a filter change or a reload) opens as the user left it.
class ReferencePageStorage : public QObject {
    Q_OBJECT
public:
    // The page's store (made on first use), or the nearest one above `widget`, or null.
    static ReferencePageStorage* ensure(QWidget* page);
    static ReferencePageStorage* of(const QWidget* widget);

    std::optional<bool> read(const QString& key) const;
    void write(const QString& key, bool open);

private:
    explicit ReferencePageStorage(QObject* parent) : QObject(parent) {}
    QHash<QString, bool> open_;
};

}  // namespace tallyhorn
