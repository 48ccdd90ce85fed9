#pragma once

namespace tallyhorn {

struct Selection;

// Hears of the update passes' writes as they are made, so whoever ran the passes can say which
// selections they changed, and how, without looking at the ones they left alone.
class UnitWrites {
public:
    // What of one selection a pass writes.
    enum Field : unsigned {
        costs = 1u << 0,
        categories = 1u << 1,
        hidden = 1u << 2,
        profiles = 1u << 3,    // its profiles: their names, flags and characteristic values
        children = 1u << 4,    // which children it holds (added, taken out, split, folded)
        number = 1u << 5,
        attached = 1u << 6,
    };
    virtual ~UnitWrites() = default;
    // Told before a pass writes the fields of the selection (any selection of the list); told
    // again, only fields it was not told of before are new to it.
    virtual void write(const Selection& selection, unsigned fields) = 0;
};

// Tells `writes`, when there is one, of the fields of the selection about to be written.
inline void tellWrite(UnitWrites* writes, const Selection& selection, unsigned fields) {
    if (writes) writes->write(selection, fields);
}

// Tells `writes` of a selection whose children are about to be taken out, added or counted
// again, with their counts and their own children's counts (a model's wargear follows it).
void tellChildrenWrite(UnitWrites* writes, const Selection& parent);

}  // namespace tallyhorn
