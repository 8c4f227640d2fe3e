// The layer check: the include directives it finds however they are
// spelled, the faults it finds in small trees of its own, and the build
// that refuses them, freshly configured and already built.
#include "tools/layer_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using layers::Include;
using testkit::fileBytes;

// Makes `file` hold `bytes`, and its folders first.
void writeFileBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  testkit::writeFileBytes(file, bytes);
}

Include quoted(int line, const std::string& path) { return {line, path, false, '"' + path + '"'}; }
Include angled(int line, const std::string& path) { return {line, path, true, '<' + path + '>'}; }

TEST(FindIncludes, EverySpellingOfADirectiveAndNothingElse) {
  struct Case {
    const char* what;
    std::string source;
    std::vector<Include> found;
  } cases[] = {
      {"plain", "#include \"a/b.h\"\n", {quoted(1, "a/b.h")}},
      {"angled", "#include <a/b.h>\n", {angled(1, "a/b.h")}},
      {"blanks before and after the hash", "  #  include\t\"a/b.h\"\n", {quoted(1, "a/b.h")}},
      {"no blank before the name",
       "#include<a/b.h>\n#include\"c/d.h\"\n",
       {angled(1, "a/b.h"), quoted(2, "c/d.h")}},
      {"the digraph",
       "%:include \"a/b.h\"\n%:  include <c/d.h>\n",
       {quoted(1, "a/b.h"), angled(2, "c/d.h")}},
      {"split over lines", "int x;\n#\\\ninclude \\\n\"a/b.h\"\n", {quoted(2, "a/b.h")}},
      {"a splice with blanks after it", "# \\  \ninclude \"a/b.h\"\n", {quoted(1, "a/b.h")}},
      {"comments around the hash and the name",
       "/* one */ # /* two\n */ include /* three */ \"a/b.h\" // four\n",
       {quoted(1, "a/b.h")}},
      {"include_next and import",
       "#include_next <a/b.h>\n#import \"c/d.h\"\n",
       {angled(1, "a/b.h"), quoted(2, "c/d.h")}},
      {"a macro", "#include HEADER(x)  \n", {{1, "", false, "HEADER(x)"}}},
      {"an unclosed name", "#include \"a/b.h\n", {{1, "", false, "\"a/b.h"}}},
      {"CR LF lines",
       "#include \"a/b.h\"\r\n#include \\\r\n<c/d.h>\r\n",
       {quoted(1, "a/b.h"), angled(2, "c/d.h")}},
      {"in comments", "// #include \"a/b.h\"\n/*\n#include \"a/b.h\"\n*/\n", {}},
      {"a comment's line spliced", "// a \\\n#include \"a/b.h\"\n", {}},
      {"in a string", "const char* s = \"\\\n#include \\\"a/b.h\\\"\";\n", {}},
      {"in a raw string",
       "auto s = R\"x(\n#include \"a/b.h\"\n)\";\n#include \"c/d.h\"\n)x\";\n#include <e/f.h>\n",
       {angled(6, "e/f.h")}},
      {"in prefixed raw strings",
       "auto a = u8R\"(\n#include \"a/b.h\"\n)\", b = LR\"--(\n#include \"a/b.h\"\n)--\";\n"
       "#include \"c/d.h\"\n",
       {quoted(6, "c/d.h")}},
      {"not first on its line", "int a; #include \"a/b.h\"\n", {}},
      {"an apostrophe in a number", "int n = 1'000;\n#include \"a/b.h\"\n", {quoted(2, "a/b.h")}},
      {"an apostrophe in a directive", "#error don't\n#include \"a/b.h\"\n", {quoted(2, "a/b.h")}},
      {"a comment's opening in a directive's string",
       "#define GLOB \"a/*\"\n#include \"a/b.h\"\n// */\n",
       {quoted(2, "a/b.h")}},
      {"a character literal quote", "char q = '\"';\n#include \"a/b.h\"\n", {quoted(2, "a/b.h")}},
      {"other directives", "#pragma once\n#define include x\n#if 0\n#endif\n", {}},
      {"a longer name", "#includes \"a/b.h\"\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layers::findIncludes(c.source), c.found);
  }
}

TEST(ParseRules, RulesThatCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::string rules, error;
  } cases[] = {
      {"an unknown kind", "layer a\nfloor b a\n", "line 2: not a kind of folder: floor"},
      {"a use not declared before (no cycle can form)", "layer a b\nlayer b a\n",
       "line 1: a uses b, not a layer declared before"},
      {"a layer that uses a kit", "layer a\nkit k a\nlayer b k\n",
       "line 3: b uses k, which is no layer: only tests use kits"},
      {"a folder twice", "layer a\nlayer a\n", "line 2: a declared twice"},
      {"a folder outside the tree", "layer ../a\n", "line 1: not a folder of the tree: ../a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      layers::parseRules(c.rules);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  const std::vector<layers::Folder> rules =
      layers::parseRules("# the layers\nlayer a\n\nlayer b/c a  # below\nshared-kit k a\n");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[1].dir, "b/c");
  EXPECT_EQ(rules[1].uses, std::vector<std::string>{"a"});
  EXPECT_EQ(rules[2].kind, layers::Folder::kSharedKit);
}

// A small tree: high above low above base, side beside low, a test kit on
// low for every test, a kit on high for the tests above it, a harness on
// high, and a folder of no layer.
constexpr const char* kRules =
    "layer base\n"
    "layer low base\n"
    "layer high low\n"
    "layer side base\n"
    "layer deep/one base\n"
    "shared-kit kit low\n"
    "kit highkit high\n"
    "harness bench high\n";

void writeTree(const fs::path& root) {
  for (const char* f : {"base/base.h", "low/low.h", "high/high.h", "side/side.h", "kit/kit.h",
                        "highkit/highkit.h", "bench/bench.h", "stray/stray.h", "deep/one/one.h"})
    writeFileBytes(root / f, "#pragma once\n");
}

TEST(LayerCheck, EachFileMayIncludeWhatItsRuleAllows) {
  struct Case {
    const char* file;
    std::string source;
    std::string fault;  // after "file:line: "; empty: none
  } cases[] = {
      // Product code: its layer and those below, whatever the spelling.
      {"low/a.cpp", "#include \"low/low.h\"\n#include <base/base.h>\n#include \"low.h\"\n", ""},
      {"low/a.cpp", "#include \"high/high.h\"\n",
       "includes a header of high, a layer above it: #include \"high/high.h\""},
      {"low/a.cpp", "#  include <high/high.h>\n",
       "includes a header of high, a layer above it: #include <high/high.h>"},
      {"low/a.h", "%:include \"../high/high.h\"\n",
       "includes a header of high, a layer above it: #include \"../high/high.h\""},
      {"low/a.cpp", "#\\\n include /* */ <high/high.h>\n",
       "includes a header of high, a layer above it: #include <high/high.h>"},
      {"low/a.cpp", "#include \"side/side.h\"\n",
       "includes a header of side, a layer beside it: #include \"side/side.h\""},
      {"low/a.h", "\t# include <side/side.h>\n",
       "includes a header of side, a layer beside it: #include <side/side.h>"},
      {"base/a.cpp", "#include \"low/low.h\"\n",
       "includes a header of low, a layer above it: #include \"low/low.h\""},
      {"low/a.cpp", "#include \"kit/kit.h\"\n",
       "includes a header of kit, a test kit, which no product source includes: "
       "#include \"kit/kit.h\""},
      {"high/a.cpp", "#include \"bench/bench.h\"\n",
       "includes a header of bench, a harness above it: #include \"bench/bench.h\""},
      {"low/a.cpp", "#include \"stray/stray.h\"\n",
       "includes a header of stray, which is in no layer: #include \"stray/stray.h\""},
      {"low/a.cpp", "#include HEADER\n", "an include the layer check cannot read: #include HEADER"},
      // A path from the root ("@" stands for the tree's).
      {"low/a.cpp", "#include \"@/high/high.h\"\n",
       "includes a header of high, a layer above it: #include \"@/high/high.h\""},
      {"low/a.cpp", "#include \"/usr/include/stdio.h\"\n", ""},
      // A header not there yet counts by the folder it names.
      {"low/a.cpp", "#include \"high/later.h\"\n",
       "includes a header of high, a layer above it: #include \"high/later.h\""},
      // The system's headers and other libraries'.
      {"low/a.cpp", "#include <string>\n#include <sys/stat.h>\n#include \"gtest/gtest.h\"\n", ""},
      // Tests: their layer, those below, the shared kit and the kits that fit.
      {"low/a_test.cpp", "#include \"low/low.h\"\n#include \"kit/kit.h\"\n", ""},
      {"high/a_test.cpp", "#include \"highkit/highkit.h\"\n#include <kit/kit.h>\n", ""},
      {"side/a_test.cpp", "#include \"kit/kit.h\"\n", ""},
      {"low/a_test.cpp", "#include \"high/high.h\"\n",
       "includes a header of high, a layer above it: #include \"high/high.h\""},
      {"low/a_test_support.h", "# include <side/side.h>\n",
       "includes a header of side, a layer beside it: #include <side/side.h>"},
      {"low/a_test.cpp", "#include \"highkit/highkit.h\"\n",
       "includes a header of highkit, a test kit above it: #include \"highkit/highkit.h\""},
      {"side/a_test.cpp", "%:include \"highkit/highkit.h\"\n",
       "includes a header of highkit, a test kit beside it: #include \"highkit/highkit.h\""},
      // The kits stay on their layers.
      {"kit/a.cpp", "#include \"low/low.h\"\n#include \"base/base.h\"\n", ""},
      {"kit/a.cpp", "#include \"high/high.h\"\n",
       "includes a header of high, a layer above it: #include \"high/high.h\""},
      {"kit/a.cpp", "#include \"side/side.h\"\n",
       "includes a header of side, a layer beside it: #include \"side/side.h\""},
      // A harness is held to a test's rule.
      {"bench/a.cpp",
       "#include \"high/high.h\"\n#include \"kit/kit.h\"\n#include <highkit/highkit.h>\n", ""},
      {"bench/a.cpp", "#include \"side/side.h\"\n",
       "includes a header of side, a layer beside it: #include \"side/side.h\""},
      // The longest declared folder holds a file.
      {"deep/one/two/a.cpp", "#include \"deep/one/one.h\"\n#include \"base/base.h\"\n", ""},
      {"deep/a.cpp", "", "a source in no layer"},
  };
  const std::vector<layers::Folder> rules = layers::parseRules(kRules);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.source);
    testkit::ScratchDir tree("layers");
    writeTree(tree.path());
    // "@" stands for the tree.
    auto inTree = [&](std::string text) {
      for (size_t at; (at = text.find("\"@/")) != std::string::npos;)
        text.replace(at + 1, 1, tree.path().string());
      return text;
    };
    writeFileBytes(tree / c.file, "// a source\n" + inTree(c.source));
    const std::vector<std::string> faults = layers::check(tree.path(), rules);
    if (c.fault.empty()) {
      EXPECT_EQ(faults, std::vector<std::string>{});
    } else {
      const std::string at =
          std::string(c.file) + (c.fault == "a source in no layer" ? ": " : ":2: ");
      EXPECT_EQ(faults, std::vector<std::string>{at + inTree(c.fault)});
    }
  }
}

// ---------------------------------------------------------------------------
// The build

// A small project built with the layer check as the program's build runs
// it: each library and test waits for the check.
constexpr const char* kProject = R"(cmake_minimum_required(VERSION 3.25)
project(layered LANGUAGES CXX)
include(@TOOLS@/layers.cmake)
htb_layer(low)
htb_layer(side)
htb_layer(high low)
htb_kit(kit low SHARED)
enable_testing()
htb_layer_check()
include_directories(${CMAKE_SOURCE_DIR})
add_library(low STATIC low/low.cpp)
add_library(side STATIC side/side.cpp)
add_library(high STATIC high/high.cpp)
target_link_libraries(high PUBLIC low)
add_executable(high_test high/high_test.cpp)
target_link_libraries(high_test PRIVATE high)
htb_checked(low side high high_test)
)";

class LayeredBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build of this tree is a build of its own, not a part of one that
    // runs these tests.
    for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}) ::unsetenv(name);
    std::string project = kProject;
    project.replace(project.find("@TOOLS@"), 7, std::string(HTB_SOURCE_DIR) + "/tools");
    writeFileBytes(src_ / "CMakeLists.txt", project);
    for (const char* layer : {"low", "side", "high"}) {
      writeFileBytes(src_ / layer / (std::string(layer) + ".h"),
                     "#pragma once\nint " + std::string(layer) + "();\n");
      writeFileBytes(src_ / layer / (std::string(layer) + ".cpp"),
                     "#include \"" + std::string(layer) + "/" + layer + ".h\"\nint " + layer +
                         "() { return 1; }\n");
    }
    writeFileBytes(src_ / "kit/kit.h", "#pragma once\n#include \"low/low.h\"\n");
    writeFileBytes(src_ / "high/high_test.cpp",
                   "#include \"high/high.h\"\n#include \"kit/kit.h\"\n#include \"low/low.h\"\n"
                   "int main() { return high() - low(); }\n");
  }

  // Runs a command of the build; its status, and what it wrote in log_.
  int run(const std::string& command) {
    const std::string line = command + " > '" + (dir_ / "log").string() + "' 2>&1";
    const int status = std::system(line.c_str());
    log_ = fileBytes(dir_ / "log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int configure() {
    return run(std::string(HTB_CMAKE) + " -G '" + HTB_GENERATOR + "' -S '" + src_.string() +
               "' -B '" + build_.string() + "' -DCMAKE_CXX_COMPILER='" + HTB_CXX +
               "' -DHTB_LAYER_CHECK='" + HTB_LAYER_CHECK + "'");
  }
  int build() { return run(std::string(HTB_CMAKE) + " --build '" + build_.string() + "'"); }
  // The check as a test of the tree.
  int test() {
    const std::string ctest = (fs::path(HTB_CMAKE).parent_path() / "ctest").string();
    return run(ctest + " --test-dir '" + build_.string() + "' -R layers");
  }

  // Whether the build's log holds `part`.
  ::testing::AssertionResult logged(const std::string& part) {
    if (log_.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not in the log: " << part << "\n" << log_;
  }

  testkit::ScratchDir dir_{"layered"};
  const fs::path src_ = dir_ / "src", build_ = dir_ / "build";
  std::string log_;
};

// A fresh tree with an include against the layers does not build: the
// check names each fault, upward and sideways, in product code and in a
// test, before anything is compiled.
TEST_F(LayeredBuild, AFreshTreeIsRefusedBeforeItCompiles) {
  writeFileBytes(src_ / "low/low.cpp",
                 "#include \"low/low.h\"\n#  include <high/high.h>\n"
                 "int low() { return 1; }\n");
  writeFileBytes(src_ / "side/side.h", "#pragma once\n%:include \"../low/low.h\"\nint side();\n");
  writeFileBytes(src_ / "high/high_test.cpp",
                 "#include \"high/high.h\"\n#include <side/side.h>\nint main() { return 0; }\n");
  writeFileBytes(src_ / "low/low_test.cpp", "#\\\ninclude \"high/high.h\"\n");
  ASSERT_EQ(configure(), 0) << log_;
  EXPECT_NE(build(), 0);
  EXPECT_TRUE(
      logged("low/low.cpp:2: includes a header of high, a layer above it: "
             "#include <high/high.h>"));
  EXPECT_TRUE(
      logged("side/side.h:2: includes a header of low, a layer beside it: "
             "#include \"../low/low.h\""));
  EXPECT_TRUE(
      logged("high/high_test.cpp:2: includes a header of side, a layer beside it: "
             "#include <side/side.h>"));
  EXPECT_TRUE(
      logged("low/low_test.cpp:1: includes a header of high, a layer above it: "
             "#include \"high/high.h\""));
  EXPECT_TRUE(logged("layer check: 4 faults"));
  EXPECT_FALSE(fs::exists(build_ / "liblow.a"));
  EXPECT_FALSE(fs::exists(build_ / "libside.a"));
}

// A tree already built: an include against the layers added to a source,
// a header or a test, or in a new file, fails the next build; taken out
// again, the tree builds. The check runs as a test too.
TEST_F(LayeredBuild, AnIncludeAddedToABuiltTreeFailsTheNextBuild) {
  ASSERT_EQ(configure(), 0) << log_;
  ASSERT_EQ(build(), 0) << log_;
  ASSERT_EQ(test(), 0) << log_;
  struct Case {
    const char* file;
    std::string added;
    std::string fault;
  } cases[] = {
      {"low/low.cpp", "#include \"high/high.h\"\n",
       "low/low.cpp:3: includes a header of high, a layer above it"},
      {"low/low.h", "  # include <side/side.h>\n",
       "low/low.h:3: includes a header of side, a layer beside it"},
      {"high/high_test.cpp", "%:include \"side/side.h\"\n",
       "high/high_test.cpp:5: includes a header of side, a layer beside it"},
      {"low/new_test.cpp", "#include <high/high.h>\n",
       "low/new_test.cpp:1: includes a header of high, a layer above it"},
      {"side/new.h", "#include \"kit/kit.h\"\n",
       "side/new.h:1: includes a header of kit, a test kit, which no product source includes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = src_ / c.file;
    const bool existed = fs::exists(file);
    const std::string before = existed ? fileBytes(file) : "";
    writeFileBytes(file, before + c.added);
    EXPECT_NE(build(), 0);
    EXPECT_TRUE(logged(c.fault));
    EXPECT_NE(test(), 0);
    if (existed)
      writeFileBytes(file, before);
    else
      fs::remove(file);
    EXPECT_EQ(build(), 0) << log_;
  }
}

}  // namespace
