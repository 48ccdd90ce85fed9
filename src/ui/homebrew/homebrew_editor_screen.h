#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

#include "ui/homebrew/homebrew_route_args.h"

class QVBoxLayout;

namespace tallyhorn {

class HbFormBody;

// The frame of a homebrew editor page: the app bar and a form body that `redraw` builds anew
// from the pack's objects (keeping the scroll position). Editors change the pack in place.
class HbEditorScreen : public QWidget {
    Q_OBJECT
public:
    explicit HbEditorScreen(HomebrewRouteArgs args, QWidget* parent = nullptr);
    const HomebrewRouteArgs& args() const { return args_; }
    // Builds the app bar and the form again.
    void redraw();
    HbFormBody* form() const { return form_; }

protected:
    virtual QString title() const = 0;
    virtual std::vector<QWidget*> formItems() = 0;
    void showEvent(QShowEvent* event) override;

    HomebrewRouteArgs args_;

private:
    QVBoxLayout* layout_;
    QWidget* bar_ = nullptr;
    HbFormBody* form_ = nullptr;
    bool built_ = false;
};

}  // namespace tallyhorn
