// The five bill files as the records declare them: the names of their
// files, a key of their own, a file of another layout, and the store's
// tests' files held to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/file_test_support.h"
#include "records/records.h"
#include "testkit/files.h"
#include "testkit/store/file_dir.h"
#include "testkit/store/water_file.h"

namespace {

namespace fs = std::filesystem;
using rt::errorCode;
using rt::errorText;

class BillFilesTest : public ::testing::Test, protected testkit::FileDir {
 protected:
  BillFilesTest() : FileDir("bills") {}
};

// The store's tests' gas and water files are declared as the program's, so
// that what they find of them holds for the bill files.
TEST(RecordBufferTest, StoreKitFilesAreThePrograms) {
  // These objects must outlive the table below, whose pairs hold references to their declarations.
  const GasFile gas;
  const WaterFile water;
  const std::pair<const rt::FileDecl&, const rt::FileDecl&> kFiles[] = {
      {filetest::kGasDecl, gas.decl()}, {filetest::kWaterDecl, water.decl()}};
  for (const auto& [kit, program] : kFiles) {
    SCOPED_TRACE(program.dataName);
    EXPECT_EQ(kit.dataName, program.dataName);
    EXPECT_EQ(kit.prefix, program.prefix);
    // The sizes are asserted, not just expected, because the loop indexes both lists by the first
    // one's length.
    ASSERT_EQ(kit.fields.size(), program.fields.size());
    for (size_t i = 0; i < kit.fields.size(); ++i) {
      EXPECT_EQ(kit.fields[i].name, program.fields[i].name);
      EXPECT_EQ(kit.fields[i].digits, program.fields[i].digits) << kit.fields[i].name;
      EXPECT_EQ(kit.fields[i].places, program.fields[i].places) << kit.fields[i].name;
    }
    ASSERT_EQ(kit.keys.size(), program.keys.size());
    for (size_t i = 0; i < kit.keys.size(); ++i) {
      const rt::KeyDecl &a = kit.keys[i], &b = program.keys[i];
      EXPECT_EQ(a.name, b.name);
      ASSERT_EQ(a.count, b.count) << a.name;
      // Only the first `count` components are compared, the count having been asserted equal just
      // before.
      for (int c = 0; c < a.count; ++c) EXPECT_EQ(a.components[c], b.components[c]) << a.name;
      EXPECT_EQ(a.duplicates, b.duplicates) << a.name;
    }
  }
}

TEST_F(BillFilesTest, KeyFilesAreNamedAfterTheDataFile) {
  struct Case {
    std::function<std::unique_ptr<rt::KeyedFile>()> make;
    std::set<std::string> files;
  };
  const Case kCases[] = {
      {[] { return std::make_unique<GasFile>(); }, {"GAS.DAT", "GAS.K01", "GAS.K02", "GAS.K03"}},
      {[] { return std::make_unique<ElectricFile>(); },
       {"ELEC.DAT", "ELEC.K01", "ELEC.K02", "ELEC.K03"}},
      {[] { return std::make_unique<PhoneFile>(); },
       {"PHONE.DAT", "PHONE.K01", "PHONE.K02", "PHONE.K03"}},
      {[] { return std::make_unique<WaterFile>(); },
       {"WATER.DAT", "WATER.K01", "WATER.K02", "WATER.K03"}},
      {[] { return std::make_unique<CableFile>(); },
       {"CABLE.DAT", "CABLE.K01", "CABLE.K02", "CABLE.K03"}},
  };
  for (const Case& c : kCases) {
    // Each case gets its own directory, named after the first name in the sorted set, such as
    // "CABLE.DAT.d", so no case sees another's files.
    std::string sub = path(*c.files.begin() + ".d");
    fs::create_directory(sub);
    auto f = c.make();
    f->setLocation(rt::Env::posix(), sub);
    f->create();
    EXPECT_EQ(errorCode(), 0) << errorText();
    f->close();
    // Whole sets are compared, so a leftover extra file fails the test just as a missing one does.
    EXPECT_EQ(testkit::fileNames(sub), c.files);
  }
}

TEST_F(BillFilesTest, CableYearKeyKeepsEntryOrderWithinAYear) {
  CableFile c;
  at(c).create();
  // All three records share the year 91, and the months go in out of order so that entry order and
  // sorted order give different results.
  for (int month : {3, 1, 2}) {
    c.clear();
    c.YEARE = 91;
    c.MN = month;
    c.add();
    ASSERT_EQ(errorCode(), 0);
  }
  // Reads the file from the start of the given key's order and collects the month of each record.
  auto months = [&](const rt::Key& k) {
    std::vector<int> out;
    k.file->set(k);
    // The limit of 5, above the three records stored, ends the loop even if the end of file is
    // never reported, and the surplus then fails the comparison.
    while (!c.eof() && out.size() < 5) {
      c.next();
      out.push_back(static_cast<int>(c.MN.units()));
    }
    return out;
  };
  // The year ties for every record, so entry order 3, 1, 2 must remain; the other two keys tell
  // the months apart and give 1, 2, 3.
  EXPECT_EQ(months(c.YR), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(months(c.DATE), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(months(c.MONTH), (std::vector<int>{1, 2, 3}));
}

// Makes a complete electric file, gives its files the gas names and expects opening them as a gas
// file to be a fatal error.
TEST_F(BillFilesTest, OpenRefusesAnotherFilesLayout) {
  {
    // The scope destroys the electric file object before its files are renamed.
    ElectricFile e;
    at(e).create();
    e.YEARE = 91;
    e.MONTH = 1;
    e.add();
    ASSERT_EQ(errorCode(), 0);
  }
  // The data file and all three key files are renamed together, so the gas file finds every name
  // it expects and the refusal has to come from the contents.
  fs::rename(path("ELEC.DAT"), path("GAS.DAT"));
  for (const char* k : {".K01", ".K02", ".K03"}) {
    fs::rename(path(std::string("ELEC") + k), path(std::string("GAS") + k));
  }
  GasFile g;
  // An empty optional means that open came back without a fatal error, in which case the message
  // shows the code it left.
  const std::optional<rt::FatalError> e = filetest::fatalFrom([&] { at(g).open(); });
  ASSERT_TRUE(e.has_value()) << "OPEN returned " << errorCode();
  EXPECT_EQ(e->operation, "ERROR IN OPEN");
  EXPECT_EQ(e->code, rt::kInvalidRecordDeclaration);
  EXPECT_EQ(e->text, "INVALID RECORD DECLARATION");
  // The failed open must also leave the object closed, not half open.
  EXPECT_FALSE(g.isOpen());
}

}  // namespace
