// Declarations: what the program says its files hold, and the names of the
// files of a declaration.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rt {

// A declaration is stored in its files, and OPEN refuses a file whose stored
// declaration differs.
struct FieldDecl {
  std::string_view name;  // "GAS:CUFT"
  int digits;
  int places;
};
inline constexpr int kMaxKeyComponents = 4;
struct KeyDecl {
  std::string_view name;              // "GAS:DATE"
  int components[kMaxKeyComponents];  // field indexes (0-based), in order
  int count;
  bool duplicates;  // false: an ADD or PUT making a second equal value fails with 40
};
struct FileDecl {
  std::string_view dataName;  // "GAS.DAT"; key files are GAS.K01, GAS.K02, ...
  std::string_view prefix;    // "GAS"
  std::span<const FieldDecl> fields;
  std::span<const KeyDecl> keys;
};

// What the file formats can hold: 32 fields of 15 digits at most, 8 keys of
// 4 components at most, each component of 9 digits at most (it is stored in
// 32 bits).
constexpr bool fitsFileFormat(const FileDecl& d) {
  if (d.fields.empty() || d.fields.size() > 32 || d.keys.empty() || d.keys.size() > 8) return false;
  for (const auto& f : d.fields)
    if (f.digits < 0 || f.places < 0 || f.digits + f.places > 15) return false;
  for (const auto& k : d.keys) {
    if (k.count < 1 || k.count > kMaxKeyComponents) return false;
    for (int c = 0; c < k.count; ++c) {
      if (k.components[c] < 0 || k.components[c] >= static_cast<int>(d.fields.size())) return false;
      const FieldDecl& f = d.fields[k.components[c]];
      if (f.digits + f.places > 9) return false;
    }
  }
  return true;
}

// The name of key file `index` (0-based) of a data file: GAS.K01 for key 0
// of GAS.DAT.
std::string keyFileName(const FileDecl& d, int index);

// What a name of the data directory is among the files of `d`: "a bill
// file" (GAS.DAT), "a key file" (GAS.K01), "a temporary file of the bill
// files" (what a create or a repair writes before renaming it into place),
// "a damaged bill file kept by repair" (GAS.DAT.damaged, ...); "" for a
// name that is none of them.
std::string ownFileKind(const FileDecl& d, std::string_view name);
// What the user can do about `name`, the data file or a key file of `d`,
// when it is no regular file (a device, a pipe, a directory, a link to
// nothing), which the store never opens nor replaces: move it away, then a
// key file is rebuilt, and a data file put back or made anew. "move GAS.K02
// out of the way: the next start rebuilds it from GAS.DAT".
std::string notAFileAdvice(const FileDecl& d, const std::string& name);

}  // namespace rt
