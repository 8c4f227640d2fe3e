// ELECT: the electric bills, twelve to a page, in ELE:DATE order.
#include "bills/elect.h"

#include "bills/procedures.h"

namespace proc {

void ELECT() { runBillList(electric_list::params(UPD_ELE)); }

}  // namespace proc
