// The store's test kits as the records' tests use them: byte access to the
// files on disk, and the gas bills' helpers, which take the program's gas
// file as well as the kit's.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "records/records.h"
#include "runtime/store/disk_format.h"
#include "testkit/store/disk_files.h"
#include "testkit/store/gas_file.h"
