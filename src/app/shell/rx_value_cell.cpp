#include "app/shell/rx_value_cell.h"
