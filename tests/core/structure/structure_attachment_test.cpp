// Attachment chains and groups of top-level selections.

#include <gtest/gtest.h>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/structure/attachment_utils.h"

namespace tallyhorn {
namespace {

Selection& unit(Force& f, const std::string& id, const std::string& name, const char* attached = nullptr) {
    auto s = std::make_unique<Selection>(id, name, "E" + id, 1);
    if (attached) s->attached = attached;
    return f.addSelection(std::move(s));
}

TEST(StructureAttachments, ChainsAreFlattenedWithinTheForce) {
    ArmyList list("l", "L", "generic");
    Force& f = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    auto& a = unit(f, "a", "A", "b");
    auto& b = unit(f, "b", "B", "c");
    unit(f, "c", "C");
    auto& x = unit(f, "x", "X", "y");  // a two-step cycle stays
    auto& y = unit(f, "y", "Y", "x");
    auto& m = unit(f, "m", "M", "missing");
    EXPECT_TRUE(AttachmentUtils::flattenAttachmentChains(list));
    EXPECT_EQ(*a.attached, "c");
    EXPECT_EQ(*b.attached, "c");
    EXPECT_EQ(*x.attached, "y");
    EXPECT_EQ(*y.attached, "x");
    EXPECT_EQ(*m.attached, "missing");
    EXPECT_FALSE(AttachmentUtils::flattenAttachmentChains(list));
}

// A force whose attached units all lead unattached ones has no chain and is left as it is; a
// chain in another force is still flattened, also one whose middle shares its id with an
// unattached unit written after it (the later unit of an id is the one followed).
TEST(StructureAttachments, OnlyForcesWithAChainChange) {
    ArmyList list("l", "L", "generic");
    Force& plain = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    auto& leader = unit(plain, "l", "Leader", "g");
    unit(plain, "g", "Guard");
    auto& other = unit(plain, "o", "Other", "g");
    Force& chained = list.addForce(std::make_shared<Force>("h", "H", "c", "C", "1"));
    auto& a = unit(chained, "a", "A", "b");
    auto& b = unit(chained, "b", "B", "c");
    unit(chained, "c", "C");
    Force& shadowed = list.addForce(std::make_shared<Force>("k", "K", "c", "C", "1"));
    auto& p = unit(shadowed, "p", "P", "q");
    unit(shadowed, "q", "Q", "r");
    unit(shadowed, "r", "R");
    unit(shadowed, "q", "Q again");
    EXPECT_TRUE(AttachmentUtils::flattenAttachmentChains(list));
    EXPECT_EQ(*leader.attached, "g");
    EXPECT_EQ(*other.attached, "g");
    EXPECT_EQ(*a.attached, "c");
    EXPECT_EQ(*b.attached, "c");
    EXPECT_EQ(*p.attached, "q");
}

TEST(StructureAttachments, GroupsListLeadersByNameThenTheBodyguard) {
    ArmyList list("l", "L", "generic");
    Force& f = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
    unit(f, "g", "Guard");
    unit(f, "lb", "B", "g");
    unit(f, "la", "A", "g");
    unit(f, "o", "Other", "missing");
    unit(f, "h", "Hidden");
    unit(f, "lh", "Z", "h");
    auto keep = [](const Selection& s) { return s.name != "Hidden"; };
    auto groups = AttachmentUtils::computeAttachmentGroups(list, keep);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(AttachmentUtils::attachedUnitsCombinedName(groups[0]), "A + B + Guard");
}

}  // namespace
}  // namespace tallyhorn
