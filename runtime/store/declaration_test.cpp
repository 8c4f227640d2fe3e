// A keyed file opened with a declaration other than the one it was made
// with: OPEN refuses it as the program's error, and leaves it closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/fatal.h"
#include "runtime/store/file_decl.h"
#include "runtime/store/keyed_file.h"
#include "testkit/store/file_dir.h"
#include "testkit/store/gas_file.h"

namespace {

namespace fs = std::filesystem;
using rt::errorCode;
using rt::errorText;

// What OPEN reports: its error code and text, or those of the fatal error it
// ends the program with (a data file it cannot read as one of its own).
struct Opened {
  int code;
  std::string text;
  bool fatal;
};
// Reduces both ways OPEN can fail to one value: a thrown FatalError brings its own code and text,
// while an ordinary return leaves them in errorCode() and errorText().
Opened openReport(rt::KeyedFile& f) {
  try {
    f.open();
  } catch (const rt::FatalError& e) {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(e.operation, "ERROR IN OPEN");
    return {e.code, e.text, true};
  }
  return {rt::errorCode(), std::string(rt::errorText()), false};
}

class DeclarationTest : public ::testing::Test, protected testkit::FileDir {
 protected:
  DeclarationTest() : FileDir("declaration") {}
};

// A file of any declaration, its buffer plain units.
struct DeclaredFile : rt::KeyedFile {
  int64_t units[8] = {};
  // Binds one unit per field in declaration order, so units[3] is GAS:YEARE and units[4]
  // GAS:MONTH. A declaration may have at most 8 fields, the size of units.
  explicit DeclaredFile(const rt::FileDecl& d) : KeyedFile(d) {
    std::vector<int64_t*> v;
    for (size_t i = 0; i < d.fields.size(); ++i) v.push_back(units + i);
    bind(v);
  }
};

using filetest::kGasFields;
using filetest::kGasKeys;

// GAS:CUFT has 4, 1 here and 3, 2 in kOneFieldMore. Both add up to 5, so comparing the sums would
// not tell them apart.
constexpr rt::FieldDecl kCuftOtherPlaces[] = {{"GAS:CUFT", 4, 1},
                                              {"GAS:AMT", 5, 2},
                                              {"GAS:BUD", 5, 2},
                                              {"GAS:YEARE", 3, 0},
                                              {"GAS:MONTH", 3, 0}};
// The extra field comes last, so the field indexes in the keys still name the same fields.
constexpr rt::FieldDecl kOneFieldMore[] = {{"GAS:CUFT", 3, 2},  {"GAS:AMT", 5, 2},
                                           {"GAS:BUD", 5, 2},   {"GAS:YEARE", 3, 0},
                                           {"GAS:MONTH", 3, 0}, {"GAS:EXTRA", 3, 0}};
constexpr rt::KeyDecl kKeysReordered[] = {
    {"GAS:DATE", {3, 4}, 2, true}, {"GAS:YR", {3}, 1, true}, {"GAS:MN", {4}, 1, true}};
constexpr rt::KeyDecl kDateUnique[] = {
    {"GAS:YR", {3}, 1, true}, {"GAS:MN", {4}, 1, true}, {"GAS:DATE", {3, 4}, 2, false}};
// Components 4, 3 sort by month before year: month 2 of 91 comes before month 3 of 90, the reverse
// of {3, 4}.
constexpr rt::KeyDecl kDateMonthFirst[] = {
    {"GAS:YR", {3}, 1, true}, {"GAS:MN", {4}, 1, true}, {"GAS:DATE", {4, 3}, 2, true}};
constexpr rt::KeyDecl kTwoKeys[] = {{"GAS:YR", {3}, 1, true}, {"GAS:DATE", {3, 4}, 2, true}};

// All six share the file name and prefix, and each replaces either the fields or the keys, never
// both, so a refusal has one possible cause.
constexpr rt::FileDecl kDeclKeysReordered{"GAS.DAT", "GAS", kGasFields, kKeysReordered};
constexpr rt::FileDecl kDeclDateUnique{"GAS.DAT", "GAS", kGasFields, kDateUnique};
constexpr rt::FileDecl kDeclDateMonthFirst{"GAS.DAT", "GAS", kGasFields, kDateMonthFirst};
constexpr rt::FileDecl kDeclTwoKeys{"GAS.DAT", "GAS", kGasFields, kTwoKeys};
constexpr rt::FileDecl kDeclCuftOtherPlaces{"GAS.DAT", "GAS", kCuftOtherPlaces, kGasKeys};
constexpr rt::FileDecl kDeclOneFieldMore{"GAS.DAT", "GAS", kOneFieldMore, kGasKeys};

TEST_F(DeclarationTest, OpenRefusesAnotherDeclaration) {
  struct Case {
    const char* name;
    const rt::FileDecl& decl;
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {"keys in another order", kDeclKeysReordered, 42, "INVALID KEY DECLARATION"},
      {"date key refusing duplicates", kDeclDateUnique, 42, "INVALID KEY DECLARATION"},
      {"date key month first", kDeclDateMonthFirst, 42, "INVALID KEY DECLARATION"},
      {"two keys", kDeclTwoKeys, 42, "INVALID KEY DECLARATION"},
      {"a field of other places", kDeclCuftOtherPlaces, 47, "INVALID RECORD DECLARATION"},
      {"one field more", kDeclOneFieldMore, 47, "INVALID RECORD DECLARATION"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory, so create() meets no file left by the case before.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      // The block ends f's life before g opens the same file.
      DeclaredFile f(c.decl);
      at(f).create();
      ASSERT_EQ(errorCode(), 0) << errorText();
      // One record, year 91 and month 1, so that the refused file is not an empty one.
      f.units[3] = 91;
      f.units[4] = 1;
      f.add();
      ASSERT_EQ(errorCode(), 0);
    }
    filetest::GasRecordFile g;
    Opened o = openReport(at(g));
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    EXPECT_TRUE(o.fatal);
    EXPECT_FALSE(g.isOpen());
  }
}

}  // namespace
