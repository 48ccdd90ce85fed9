#include "core/reference/reference_unit.h"

namespace tallyhorn {

bool Unit::isLegends() const {
    if (!data || !data->is_object()) return false;
    auto it = data->find("isLegends");
    return it != data->end() && it->is_boolean() && it->get<bool>();
}

}  // namespace tallyhorn
