#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/homebrew/hb_wargear.h"

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace tallyhorn {

// A homebrew dialog: title, a scrolling column of a fixed width and a row of action buttons;
// the last button is the default. Subclasses fill `content()` and may rebuild it.
class HbDialog : public QDialog {
    Q_OBJECT
public:
    HbDialog(const QString& title, int contentWidth, const QStringList& buttons, QWidget* parent = nullptr);
    // Presses the action button with that text; false when there is none.
    bool press(const QString& button);
    // The action that closed the dialog ("" when it was closed another way).
    const QString& pressed() const { return pressed_; }
    // Shows the dialog over the application root and returns at once.
    void openOverApp();
    // Closes without an action, as Escape does.
    void reject() override;
    // Whether the dialog closed with "Save" (as `closing` judges it).
    Future<bool> saved() const { return saved_.future(); }

protected:
    QVBoxLayout* content() const { return content_; }
    // Empties the column (for a redraw).
    void clearContent();
    virtual void onPressed(const QString& button);
    // Runs once the dialog has closed; the answer of `saved`.
    virtual bool closing(bool savePressed) { return savePressed; }
    void done(int code) override;

private:
    QVBoxLayout* content_;
    QString pressed_;
    Promise<bool> saved_;
};

// The options a name picker shows, in their order: those containing the search text (any
// case), less the Legends names that are not selected while the filter hides them.
std::vector<std::string> hbVisibleNames(const std::vector<std::string>& options, const std::vector<std::string>& selection,
                                        const QString& search, bool hideLegends);

// The name picker: search, optional Legends check box, one check row per visible option.
class HbNamePickerDialog : public HbDialog {
    Q_OBJECT
public:
    HbNamePickerDialog(const QString& title, std::vector<std::string> options, std::vector<std::string> initial, bool multi,
                       bool hideLegendsByDefault, QWidget* parent = nullptr);
    void setSearchText(const QString& text);
    // Ticks the "Show Legends and Crucible" box; false when the dialog shows none.
    bool setShowLegends(bool on);
    bool hasLegendsToggle() const;
    std::vector<std::string> visibleOptions() const;
    // Checks or unchecks a visible row as a user would; false when it is not shown.
    bool setChecked(const std::string& name, bool on);
    const std::vector<std::string>& selection() const { return selected_; }
    // The answer: the names picked, or nothing (cancelled, dismissed).
    Future<std::optional<std::vector<std::string>>> result() const { return result_.future(); }

protected:
    void onPressed(const QString& button) override;
    void done(int code) override;

private:
    void redrawOptions();

    std::vector<std::string> options_;
    std::vector<std::string> selected_;
    bool multi_;
    bool legendsFilter_;
    bool showLegends_ = false;
    QString search_;
    QLineEdit* searchField_ = nullptr;
    QCheckBox* legendsBox_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::optional<std::vector<std::string>> answer_;
    Promise<std::optional<std::vector<std::string>>> result_;
};

// Shows the name picker; the picked names, or nothing when it is cancelled or dismissed.
Future<std::optional<std::vector<std::string>>> hbPickNames(QWidget* context, const std::vector<std::string>& options,
                                                           const std::vector<std::string>& selected, const QString& title,
                                                           bool multi = true, bool hideLegendsByDefault = false);

// The fields of a fields dialog, label to text, in order.
using HbFieldTexts = std::vector<std::pair<QString, QString>>;
// The text under the label, or nothing.
std::optional<QString> hbFieldText(const HbFieldTexts& fields, const QString& label);

// One text field per entry; "Save" gives all texts exactly as typed.
class HbFieldsDialog : public HbDialog {
    Q_OBJECT
public:
    HbFieldsDialog(const QString& title, const HbFieldTexts& fields, const std::set<QString>& multiline, QWidget* parent = nullptr);
    // Types into the field of that label; false when there is none.
    bool type(const QString& label, const QString& text);
    Future<std::optional<HbFieldTexts>> result() const { return result_.future(); }

protected:
    void done(int code) override;

private:
    HbFieldTexts copy_;
    Promise<std::optional<HbFieldTexts>> result_;
};

Future<std::optional<HbFieldTexts>> hbEditFieldsDialog(QWidget* context, const HbFieldTexts& fields, const QString& title,
                                                       const std::set<QString>& multiline = {});

// Asks "Cancel" / "Remove"; true only for "Remove".
Future<bool> hbConfirm(QWidget* context, const QString& title, const QString& message);

// The dialog of one pack weapon. It edits the weapon itself: nothing is copied.
class HbWeaponDialog : public HbDialog {
    Q_OBJECT
public:
    HbWeaponDialog(HbWeapon* weapon, bool isNew, QWidget* parent = nullptr);
    // Appends a firing mode (the "Add profile" button).
    void addProfile();
    // Saved with a name (the weapon's trimmed name is not empty).
    Future<bool> result() const { return saved(); }

protected:
    bool closing(bool savePressed) override;

private:
    void redraw();
    QWidget* profileBlock(HbWeaponProfile* profile, std::size_t index);

    HbWeapon* weapon_;
};

// Edits the weapon in place; true when the user saved it with a name. The weapon must outlive
// the dialog.
Future<bool> hbEditWeaponDialog(QWidget* context, HbWeapon* weapon, bool isNew);

}  // namespace tallyhorn
