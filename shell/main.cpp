// Entry point: opens the five bill files in the current directory, creating
// a missing file and rebuilding missing key files.
#include <cstdio>

#include "records/records.h"

int main() {
  rt::KeyedFile* files[] = {&GAS, &ELE, &PHO, &WAT, &CAB};
  for (rt::KeyedFile* f : files) {
    f->open();
    if (rt::errorCode() == rt::kKeyFileMustBeRebuilt) {
      f->build();
    } else if (rt::errorCode() == rt::kFileNotFound) {
      f->create();
    } else if (rt::errorCode() != 0) {
      std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(f->decl().dataName.size()),
                   f->decl().dataName.data(), static_cast<int>(rt::errorText().size()),
                   rt::errorText().data());
      return 1;
    }
  }
  return 0;
}
