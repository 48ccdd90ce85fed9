#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tallyhorn {

// The sections shown in the settings screen's wide-window rail and the one that is selected.
// Sections register themselves while they sit inside a `SettingsRailLayout`; the selected title
// is remembered across runs as the tab of the pane "settings".
class SettingsRailController : public QObject {
    Q_OBJECT
public:
    // Reads the stored selection.
    explicit SettingsRailController(QObject* parent = nullptr);
    ~SettingsRailController() override;

    static constexpr const char* paneId = "settings";

    // Titles of the registered sections, by order and then by first registration.
    QStringList titles() const;
    // The stored selection when a section carries it, else the first section that starts
    // expanded, else the first section; none without sections.
    std::optional<QString> selectedTitle() const;
    // Shows the section of `title` and stores it as the pane's tab.
    void select(const QString& title);

    // A section joins (or updates its values); coalesced into one notification per turn of the
    // event loop. Unchanged values notify nothing.
    void attach(const QObject* section, const QString& title, int order, bool initiallyExpanded);
    void detach(const QObject* section);

    // The screen closed: no more notifications, no registrations kept.
    void release();
    bool isReleased() const { return released_; }
    // The title stored as the selection (tests and the rail's highlight).
    const std::optional<QString>& storedSelection() const { return stored_; }

signals:
    // The registered sections or the selection changed.
    void changed();

private:
    struct Entry {
        const QObject* section;
        QString title;
        int order;
        bool initiallyExpanded;
        int sequence;
    };
    std::vector<const Entry*> sorted() const;
    void scheduleNotify();

    std::vector<Entry> entries_;
    std::optional<QString> stored_;
    int counter_ = 0;
    bool notifyScheduled_ = false;
    bool released_ = false;
};

// The wide-window form of the settings screen: on the left a rail listing the registered
// sections with a footer under them, a divider, and on the right a pane holding every entry,
// of which only the selected section shows. Entries keep their widgets across `setEntries`.
class SettingsRailLayout : public QWidget {
    Q_OBJECT
public:
    SettingsRailLayout(SettingsRailController* controller, std::vector<QWidget*> entries, QWidget* footer,
                       int railWidth = 260, QWidget* parent = nullptr);
    ~SettingsRailLayout() override;

    // The nearest rail layout holding `widget`, or null (the single column).
    static SettingsRailLayout* of(const QWidget* widget);
    // The index of the entry holding `widget`, 0 outside any entry.
    static int slotIndexOf(const QWidget* widget);

    SettingsRailController* controller() const { return controller_; }
    // Follows another controller.
    void setController(SettingsRailController* controller);
    // Places a new list of entries; widgets already placed stay where they are (their fields
    // keep their text and focus).
    void setEntries(std::vector<QWidget*> entries);
    void setFooter(QWidget* footer);

    QScrollArea* pane() const { return paneScroll_; }
    QWidget* rail() const { return rail_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onControllerChanged();
    void rebuildRail();
    void updatePaneInsets();
    void refreshSections();

    QPointer<SettingsRailController> controller_;
    QMetaObject::Connection listener_;
    QWidget* rail_;
    QVBoxLayout* railTiles_;
    QVBoxLayout* railColumn_;
    QPointer<QWidget> footer_;
    QScrollArea* paneScroll_;
    QWidget* paneColumn_;
    QVBoxLayout* paneLayout_;
    std::vector<QWidget*> slots_;
    std::optional<QString> lastSelected_;
    bool seenSelection_ = false;
};

}  // namespace tallyhorn
