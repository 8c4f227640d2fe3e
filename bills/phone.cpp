// PHONE: the phone bills, twelve to a page, in PHO:DATE order.
#include "bills/phone.h"

#include "bills/procedures.h"

namespace proc {

void PHONE() { runBillList(phone_list::params(UPD_PHONE)); }

}  // namespace proc
