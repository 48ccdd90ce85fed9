/*
 * Builds the form parts that edit stat changes and the short text that describes one. A section
 * makes one row for each entry of the caller's vector, and the row's controls write straight into
 * that entry through a pointer. Adding or removing an entry can move the others in memory, so the
 * section then calls `onChanged`, and the owner has to rebuild the section before the old rows are
 * used again.
 */
#include "ui/homebrew/homebrew_stat_mods.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_form_widgets.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The values stored in HbStatMod::type, in the order the "Change" drop-down offers them.
const std::vector<std::string>& changeTypes() {
    static const std::vector<std::string> types = {"increment", "decrement", "set"};
    return types;
}

// A type other than the first two reads "Set to", the same fallback hbStatModText() uses when it
// writes no sign.
QString changeLabel(const std::string& type) {
    if (type == "increment") return QStringLiteral("Add");
    if (type == "decrement") return QStringLiteral("Subtract");
    return QStringLiteral("Set to");
}

}  // namespace

const std::vector<std::string>& hbStatCharacteristics() {
    static const std::vector<std::string> names = {"M", "T", "Sv", "W", "LD", "OC", "InSv"};
    return names;
}

// The sign comes from the type and not from the value: "increment" with value 1 on T gives "+1 T",
// while "set" with 2+ on Sv gives "2+ Sv".
QString hbStatModText(const HbStatMod& mod) {
    const QString sign = mod.type == "increment" ? QStringLiteral("+") : mod.type == "decrement" ? QStringLiteral("-") : QString();
    return sign + toQString(mod.value) + QLatin1Char(' ') + toQString(mod.characteristic);
}

// `mod` must outlive the row and stay at its address, since the callbacks keep the raw pointer.
QWidget* hbStatModRow(HbStatMod* mod, std::function<void()> onChanged, std::function<void()> onRemove, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("hbStatModRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(hbDropdown<std::string>(
                          QStringLiteral("Stat"), mod->characteristic, hbStatCharacteristics(), [](const std::string& s) { return toQString(s); },
                          [mod, onChanged](std::optional<std::string> picked) {
                              // An empty pick falls back to T, so the characteristic is not left
                              // blank.
                              mod->characteristic = picked.value_or("T");
                              if (onChanged) onChanged();
                          },
                          row),
                      2, Qt::AlignBottom);
    layout->addWidget(hbDropdown<std::string>(
                          QStringLiteral("Change"), mod->type, changeTypes(), &changeLabel,
                          [mod, onChanged](std::optional<std::string> picked) {
                              mod->type = picked.value_or("increment");
                              if (onChanged) onChanged();
                          },
                          row),
                      2, Qt::AlignBottom);
    // Typing stores the value without calling `onChanged`, so the owner is not asked to redraw at
    // this point.
    layout->addWidget(new HbField(QStringLiteral("Value"), toQString(mod->value), [mod](const QString& text) { mod->value = toStdString(text.trimmed()); },
                                  1, {}, false, row),
                      2, Qt::AlignBottom);
    layout->addWidget(hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove"), std::move(onRemove), row), 0, Qt::AlignVCenter);
    return row;
}

HbStatModSection::HbStatModSection(std::vector<HbStatMod>* mods, std::function<void()> onChanged, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hbStatModSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < mods->size(); ++i)
        rows.push_back(hbStatModRow(&(*mods)[i], onChanged, [mods, i, onChanged] {
            // The index dates from when the rows were built; the check turns an outdated one into
            // a no-op.
            if (i < mods->size()) mods->erase(mods->begin() + static_cast<std::ptrdiff_t>(i));
            if (onChanged) onChanged();
        }));
    layout->addWidget(new HbSection(QStringLiteral("Bearer stat changes"),
                                    QStringLiteral("Applied to the bearer's Unit profile (e.g. +1 T, set Sv to 2+)."), rows,
                                    [mods, onChanged] {
                                        // Growing the vector may reallocate it and leave the
                                        // pointers held by the existing rows dangling, so the
                                        // rebuild through `onChanged` must follow.
                                        mods->push_back(HbStatMod{});
                                        if (onChanged) onChanged();
                                    },
                                    QStringLiteral("Add"), this));
}

}  // namespace tallyhorn
