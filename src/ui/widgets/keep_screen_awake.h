#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tallyhorn {

class Navigator;

// Holds the screen wake lock while its content is really in front of the user: its page is the
// top page of its navigator, its tab is the selected one, and the "keepScreenAwake" setting is
// on (or `forceAwake` holds it regardless).
class KeepScreenAwake : public QWidget {
    Q_OBJECT
public:
    KeepScreenAwake(QWidget* child, bool forceAwake, QWidget* parent = nullptr);
    ~KeepScreenAwake() override;

    void setForceAwake(bool force);
    bool isHolding() const { return holding_; }
    // Recomputes whether the lock is wanted.
    void sync();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void attach();
    bool forceAwake_;
    bool holding_ = false;
    QPointer<Navigator> navigator_;
};

}  // namespace tallyhorn
