// The bill lists and the bill entry forms: one list and one form per
// utility. Each list runs its form; they share the file's record buffer and
// GLO.ACTION (records/records.h).
#pragma once

namespace proc {

void GAS_LIST();
void ELECT();
void WATER();
void PHONE();
void CABLE();

void UPD_GAS();
void UPD_ELE();
void UPD_WATER();
void UPD_PHONE();
void UPD_CABLE();

}  // namespace proc
