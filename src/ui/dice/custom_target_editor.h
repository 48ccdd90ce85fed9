#pragma once

#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QLabel;
class QLineEdit;

namespace tallyhorn {

// The editor of one custom target, addressed by its id so that a reload of the targets while it
// is open cannot point its writes at another target. Choice lists write into the target at once;
// the five text fields only on "Save". Enter saves, Escape cancels.
class CustomTargetEditor : public QDialog {
    Q_OBJECT
public:
    struct Host {
        // The target with the id, or null when it is gone.
        std::function<nlohmann::json*(const std::string& id)> find;
        // A choice was written into the target: redraw the results.
        std::function<void()> changed;
        // Validates and stores the text fields; false leaves the editor open.
        std::function<Future<bool>(const std::string& id, const QString& name, const QString& number,
                                   const QString& toughness, const QString& wounds, const QString& points)> save;
        // Asks and deletes; true when the target was deleted.
        std::function<Future<bool>(const std::string& id)> remove;
    };

    CustomTargetEditor(Host host, std::string id, int position, QWidget* parent = nullptr);
    const std::string& targetId() const { return id_; }
    QLineEdit* field(const QString& key) const;
    // Presses "Save" (Enter does too).
    Future<void> submit();

private:
    Future<void> removeTarget();
    void buildKeywords();
    void writeField(const std::string& key, const nlohmann::json& value);

    Host host_;
    std::string id_;
    QWidget* keywordHost_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~CustomTargetEditor() override { *alive_ = false; }
};

}  // namespace tallyhorn
