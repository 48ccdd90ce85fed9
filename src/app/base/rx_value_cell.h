#pragma once

#include <QtCore/QObject>

#include <concepts>
#include <utility>

namespace tallyhorn {

// The signal half of an observable value, so that screens can connect to any cell.
class RxValueCellBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The value was replaced (or refreshed on purpose).
    void changed();
};

// An observable holder of one value: reading is cheap, and every change emits `changed`.
template <class T>
class RxValueCell : public RxValueCellBase {
public:
    explicit RxValueCell(T initial = T{}, QObject* parent = nullptr) : RxValueCellBase(parent), value_(std::move(initial)) {}

    const T& value() const { return value_; }

    // Replaces the value; emits only when it differs (values without == always emit).
    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) return;
        }
        value_ = std::move(value);
        emit changed();
    }

    // Replaces the value and emits whatever it was.
    void assign(T value) {
        value_ = std::move(value);
        emit changed();
    }

    // Emits without a change, for values changed in place.
    void refresh() { emit changed(); }

    // The value for a change in place; observers learn of it only through `refresh`.
    T& edit() { return value_; }

private:
    T value_;
};

}  // namespace tallyhorn
