// CABLE: the cable TV bills, twelve to a page, in CAB:DATE order.
#include "bills/cable.h"

#include "bills/procedures.h"

namespace proc {

void CABLE() { runBillList(cable_list::params(UPD_CABLE)); }

}  // namespace proc
