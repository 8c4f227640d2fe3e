/*
 * Turns a bill file's number into a new record buffer owned by the caller, or into the declaration
 * of the shared one.
 */
#include "fuzz/bill_files.h"

#include "records/records.h"

namespace fuzz {

std::unique_ptr<rt::KeyedFile> makeBillFile(int which) {
  switch (which) {
    case 0: return std::make_unique<GasFile>();
    case 1: return std::make_unique<ElectricFile>();
    case 2: return std::make_unique<PhoneFile>();
    case 3: return std::make_unique<WaterFile>();
    default: return std::make_unique<CableFile>();
  }
}

// Indexes the table directly, so which must be 0 to 4.
const rt::FileDecl& billDecl(int which) { return kBillFiles[which]->decl(); }

}  // namespace fuzz
