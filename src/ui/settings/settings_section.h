#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <vector>

class QLabel;
class QAbstractButton;
class QVBoxLayout;

namespace tallyhorn {

class SettingsRailController;

// The rounded card of the settings screen: card background, 1-pixel card border, radius 8,
// painted from the active palette so it follows theme switches.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One titled block of the settings screen. In the single column it is a collapsible card; inside
// a `SettingsRailLayout` it registers with the rail's controller and shows as a pane card only
// while it is the selected section, staying alive (with its fields) while hidden.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, std::vector<QWidget*> children, bool initiallyExpanded = false,
                    QWidget* parent = nullptr);
    ~SettingsSection() override;

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    bool initiallyExpanded() const { return initiallyExpanded_; }
    void setInitiallyExpanded(bool expanded);

    // Whether the children show (the collapsible card's state; always true as a pane card).
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // The rail controller the section is registered with; null in the single column.
    SettingsRailController* controller() const { return controller_; }
    // The section's place in the rail (the index of its entry).
    int order() const { return order_; }

    // Finds the rail around the section (or its absence) and registers with it.
    void updateRegistration();

    QAbstractButton* header() const { return header_; }
    QLabel* paneTitle() const { return paneTitle_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyLook();
    void followSelection();

    QString title_;
    bool initiallyExpanded_;
    bool expanded_;
    QPointer<SettingsRailController> controller_;
    QMetaObject::Connection listener_;
    int order_ = 0;
    SettingsCard* card_;
    QVBoxLayout* cardLayout_;
    QAbstractButton* header_;
    QLabel* paneTitle_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

}  // namespace tallyhorn
