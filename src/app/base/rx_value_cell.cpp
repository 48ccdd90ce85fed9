#include "app/base/rx_value_cell.h"
