#pragma once

namespace tallyhorn {

struct Selection;

// Told by a pass before it first writes into a top-level unit (its points, categories, profiles,
// visibility, costs or children), so whoever ran the passes can say which units they changed
// without looking at the ones they left alone.
class UnitWrites {
public:
    virtual ~UnitWrites() = default;
    // The unit is a top-level selection of the list the passes run on; told again, it is ignored.
    virtual void writing(const Selection& unit) = 0;
};

}  // namespace tallyhorn
