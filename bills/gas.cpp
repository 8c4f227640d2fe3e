// GAS_LIST: the gas bills, twelve to a page, in GAS:DATE order.
#include "bills/gas.h"

#include "bills/procedures.h"

namespace proc {

void GAS_LIST() { runBillList(gas_list::params(UPD_GAS)); }

}  // namespace proc
