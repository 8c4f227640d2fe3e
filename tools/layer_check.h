// The layer check: every source of the tree against the rules of its
// folder, run by every build and by the tests.
//
// The rules name the folders and what each may include, one a line:
//   layer DIR USES...        product code: DIR, the layers it uses and the
//                            layers those use, all the way down
//   kit DIR USES...          a test kit on the layers USES: for the tests of
//                            those layers and of the layers above them
//   shared-kit DIR USES...   the test kit every test may use
//   harness DIR USES...      benchmarks and fuzz targets: every file held
//                            to the rule of a test on the layers USES
// A test (a file named *_test.cpp, *_test.h, *_test_support.h or .cpp) may
// use its layer, those below, the shared kit and the kits on the layers it
// may use; no product source includes a kit. A file belongs to the longest
// declared folder holding it; '#' starts a comment.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

// One #include directive, however it is spelled: "#include", "# include",
// "%:include", split over lines or with comments inside. `path` is empty
// for a computed include (a macro), whose text is then in `spelling`.
struct Include {
  int line = 0;
  std::string path;
  bool angled = false;
  std::string spelling;  // as written: "x/y.h", <x/y.h> or the macro
  bool operator==(const Include&) const = default;
};

// The include directives of a source, its comments, strings, character
// literals and raw strings skipped.
std::vector<Include> findIncludes(std::string_view source);

// The rules parsed and checked (no cycle, no use of a kit or an undeclared
// folder); an error is thrown as std::runtime_error.
struct Folder {
  enum Kind { kLayer, kKit, kSharedKit, kHarness } kind = kLayer;
  std::string dir;
  std::vector<std::string> uses;
};
std::vector<Folder> parseRules(std::string_view text);

// Every fault of the tree at `root`: a message a line, "file:line: ...".
std::vector<std::string> check(const std::filesystem::path& root, const std::vector<Folder>& rules);

}  // namespace layers
