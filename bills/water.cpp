// WATER: the water, sewer and trash bills, twelve to a page, in WAT:DATE order.
#include "bills/water.h"

#include "bills/procedures.h"

namespace proc {

void WATER() { runBillList(water_list::params(UPD_WATER)); }

}  // namespace proc
