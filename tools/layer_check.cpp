/*
 * Holds a source tree to the layering its rules declare, reporting each include that reaches a
 * folder the including file may not use. parseRules turns the rules' text into folders; check
 * hands them to a Tree, which walks the sources and has a Scanner, by way of findIncludes, read
 * each one. The scanner knows just enough C++ to tell a directive from the same text in a comment
 * or a literal. Mistakes in the rules' text are thrown at once, while findings about the tree are
 * gathered as messages, so that one run gives them all.
 */
#include "tools/layer_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace layers {

namespace fs = std::filesystem;

namespace {

// The cast is needed: isalpha and isalnum are undefined for a negative char, which a UTF-8 byte is
// where char is signed.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The source with its line splices (a backslash ending a line, blanks
// allowed after it) taken out, as the compiler does first, and the line
// each character came from.
struct Spliced {
  std::string text;
  // As long as text: line[i] belongs to text[i], which is how a directive finds its line in the
  // unspliced source.
  std::vector<int> line;
};

Spliced splice(std::string_view in) {
  Spliced s;
  int line = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\') {
      size_t j = i + 1;
      while (j < in.size() && blank(in[j]) && in[j] != '\r') ++j;
      // The '\r' of a CRLF is passed only when '\n' follows; hence the loop above stops at '\r',
      // though it is a blank.
      if (j < in.size() && in[j] == '\r' && j + 1 < in.size() && in[j + 1] == '\n') ++j;
      if (j < in.size() && in[j] == '\n') {
        i = j;
        ++line;
        continue;
      }
    }
    s.text.push_back(in[i]);
    s.line.push_back(line);
    // Counted after the push, so that a '\n' carries the number of the line it ends.
    if (in[i] == '\n') ++line;
  }
  return s;
}

class Scanner {
 public:
  explicit Scanner(std::string_view source) : s_(splice(source)), t_(s_.text) {}

  // A '#' opens a directive only as the first thing on its line. directive() leaves the '\n' that
  // ends it to this loop, which then sets lineStart again. Conditionals are not evaluated: an
  // include under #if 0 is found like any other.
  std::vector<Include> run() {
    bool lineStart = true;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\n') {
        lineStart = true;
        ++i_;
      } else if (blank(c)) {
        ++i_;
      } else if (skipComment()) {
        // a comment keeps a line's start: "/* */ #include" is a directive
      } else if (lineStart && (c == '#' || (c == '%' && peek(1) == ':'))) {
        directive();
      } else {
        lineStart = false;
        token();
      }
    }
    return found_;
  }

 private:
  char peek(size_t ahead) const { return i_ + ahead < t_.size() ? t_[i_ + ahead] : '\0'; }

  // A comment at i_, skipped whole (a block comment across lines too).
  bool skipComment() {
    if (t_[i_] != '/') return false;
    if (peek(1) == '/') {
      while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      return true;
    }
    if (peek(1) == '*') {
      const size_t end = t_.find("*/", i_ + 2);
      // A block comment never closed takes the rest of the text.
      i_ = end == std::string::npos ? t_.size() : end + 2;
      return true;
    }
    return false;
  }

  // Blanks and comments within a directive's line.
  void skipSpace() {
    // skipComment has already moved i_ when it returns true, perhaps to the end of the text, so
    // the body tests again before it steps.
    while (i_ < t_.size() && (blank(t_[i_]) || skipComment())) {
      if (i_ < t_.size() && blank(t_[i_])) ++i_;
    }
  }

  // A string or character literal that ends at its closing quote, or
  // unclosed at the end of its line.
  void quoted(char quote) {
    // A backslash takes the next character with it, so \" closes nothing. That step of 2 can leave
    // i_ one past the size of the text, which is why loops test i_ < size and not !=. Stopping at
    // '\n' keeps a stray apostrophe, as in an #error line, from swallowing the lines after it.
    ++i_;
    while (i_ < t_.size() && t_[i_] != quote && t_[i_] != '\n') i_ += t_[i_] == '\\' ? 2 : 1;
    if (i_ < t_.size() && t_[i_] == quote) ++i_;
  }

  // R"delim( ... )delim", at the opening quote; false (nothing consumed)
  // when the delimiter is not one.
  bool rawString() {
    const size_t open = t_.find('(', i_ + 1);
    if (open == std::string::npos || open - i_ - 1 > 16) return false;
    const std::string delim = t_.substr(i_ + 1, open - i_ - 1);
    for (char d : delim)
      if (blank(d) || d == '\\' || d == ')' || d == '"' || d == '\n') return false;
    // In R"x(a)b")x" the delimiter is x, so the quote after b closes nothing and the literal ends
    // at )x". The 2 added to the delimiter's size is for the ')' and the quote.
    const size_t end = t_.find(")" + delim + "\"", open + 1);
    i_ = end == std::string::npos ? t_.size() : end + delim.size() + 2;
    return true;
  }

  void token() {
    const char c = t_[i_];
    if (c == '"' || c == '\'') {
      quoted(c);
    } else if (identStart(c)) {
      const size_t start = i_;
      while (i_ < t_.size() && identChar(t_[i_])) ++i_;
      // The word is taken whole, so that the last letter of FOOR"(" is not read as a raw string's
      // prefix.
      const std::string_view word(t_.data() + start, i_ - start);
      if (i_ < t_.size() && t_[i_] == '"' && !word.empty() && word.back() == 'R' &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        if (!rawString()) quoted('"');
      }
      // u8"..", L'..' and the like: the literal is taken on the next turn
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
      // A number, its digit separators (1'000) no quotes.
      ++i_;
      // Takes 1'000, 0xFFu and 1.5e-3 as one number each. Were the ' in 1'000 read as a quote, a
      // comment opened later on the line could be missed and its contents scanned as code.
      while (i_ < t_.size()) {
        const char d = t_[i_];
        if ((d == '+' || d == '-') && std::strchr("eEpP", t_[i_ - 1]))
          ++i_;
        else if (identChar(d) || d == '.')
          ++i_;
        else if (d == '\'' && identChar(peek(1)))
          i_ += 2;
        else
          break;
      }
    } else {
      ++i_;
    }
  }

  // A directive at i_ ('#' or "%:"), read to the end of its line.
  void directive() {
    // The line of the '#', even where a splice puts the path on a later one.
    const int line = s_.line[i_];
    i_ += t_[i_] == '#' ? 1 : 2;
    skipSpace();
    const size_t start = i_;
    while (i_ < t_.size() && identChar(t_[i_])) ++i_;
    const std::string_view name(t_.data() + start, i_ - start);
    if (name == "include" || name == "include_next" || name == "import") {
      skipSpace();
      Include inc;
      inc.line = line;
      const char open = i_ < t_.size() ? t_[i_] : '\0';
      const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
      // Stops at the closing mark or the line's end, whichever comes first, so a mark on a later
      // line closes nothing.
      const size_t end = close ? t_.find_first_of(std::string{close, '\n'}, i_ + 1) : 0;
      if (close && end != std::string::npos && t_[end] == close) {
        inc.path = t_.substr(i_ + 1, end - i_ - 1);
        inc.angled = open == '<';
        inc.spelling = t_.substr(i_, end - i_ + 1);
        i_ = end + 1;
      } else {
        // No path between marks, as in #include HEADER: path stays empty, by which checkFile knows
        // it, and spelling keeps the text for the message. i_ stays put, so the loop below still
        // sees a comment that opens here.
        const size_t eol = std::min(t_.find('\n', i_), t_.size());
        std::string rest = t_.substr(i_, eol - i_);
        while (!rest.empty() && blank(rest.back())) rest.pop_back();
        inc.spelling = rest;
      }
      found_.push_back(inc);
    }
    // The rest of the line: its literals and comments as in code, so that
    // a "/*" in a string opens no comment.
    while (i_ < t_.size() && t_[i_] != '\n') {
      if (skipComment()) continue;
      if (t_[i_] == '"' || t_[i_] == '\'')
        quoted(t_[i_]);
      else
        ++i_;
    }
  }

  // Must be declared before t_, which refers to its text: members are initialized in this order.
  Spliced s_;
  const std::string& t_;
  size_t i_ = 0;
  std::vector<Include> found_;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

bool isTest(const fs::path& file) {
  const std::string stem = file.stem().string();
  // The size test comes first, since the subtraction after it would wrap on a stem shorter than
  // the tail.
  auto endsWith = [&](std::string_view tail) {
    return stem.size() >= tail.size() &&
           stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith("_test") || endsWith("_test_support");
}

bool isSource(const fs::path& file) {
  static const std::set<std::string> kExtensions = {".cpp", ".cc",  ".cxx", ".h",
                                                    ".hh",  ".hpp", ".inc"};
  return kExtensions.count(file.extension().string()) > 0;
}

// Whether folder `dir` (relative, with '/') lies in `layer` or is it.
bool within(const std::string& dir, const std::string& layer) {
  // The '/' test keeps "runtime2" out of "runtime", while "runtime/store" lies in it.
  return dir == layer || (dir.size() > layer.size() && dir.compare(0, layer.size(), layer) == 0 &&
                          dir[layer.size()] == '/');
}

class Tree {
 public:
  // Keeps a reference to the rules, which must outlive the Tree. root must be absolute and
  // normalized, since paths are related to it by their text alone.
  Tree(const fs::path& root, const std::vector<Folder>& rules) : root_(root), rules_(rules) {
    for (size_t k = 0; k < rules_.size(); ++k) index_[rules_[k].dir] = k;
  }

  std::vector<std::string> check() {
    // runtime/base and runtime/store share the top "runtime", which is walked once. Starting from
    // the top also finds sources in subfolders that no rule covers.
    std::set<std::string> tops;
    for (const Folder& f : rules_) {
      tops.insert(f.dir.substr(0, f.dir.find('/')));
      if (!fs::is_directory(root_ / f.dir)) out_.push_back(f.dir + ": a declared folder missing");
    }
    std::vector<fs::path> files;
    for (const std::string& top : tops) {
      if (!fs::is_directory(root_ / top)) continue;
      for (const auto& e : fs::recursive_directory_iterator(root_ / top))
        if (e.is_regular_file() && isSource(e.path())) files.push_back(e.path());
    }
    // Directory iteration has no set order; sorting gives the findings a stable one.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) checkFile(f);
    return out_;
  }

 private:
  // The folder of the rules that holds `dir`, the longest.
  std::optional<size_t> folderOf(const std::string& dir) const {
    std::optional<size_t> best;
    for (size_t k = 0; k < rules_.size(); ++k)
      if (within(dir, rules_[k].dir) && (!best || rules_[k].dir.size() > rules_[*best].dir.size()))
        best = k;
    return best;
  }

  // The layers `uses` names and all those below them.
  std::set<size_t> below(const std::vector<std::string>& uses) const {
    // Also the guard of the walk: a layer reached by two ways is followed once. The folder whose
    // uses are walked is not added itself.
    std::set<size_t> seen;
    std::function<void(const std::vector<std::string>&)> walk =
        [&](const std::vector<std::string>& names) {
          for (const std::string& n : names)
            if (seen.insert(index_.at(n)).second) walk(rules_[index_.at(n)].uses);
        };
    walk(uses);
    return seen;
  }

  // What a file of folder `k` may include: tests of a layer and all files
  // of kits and harnesses reach the kits that fit.
  std::set<size_t> allowed(size_t k, bool test) const {
    std::set<size_t> ok = below(rules_[k].uses);
    ok.insert(k);
    if (rules_[k].kind == Folder::kLayer && !test) return ok;
    // Kept apart from ok until the end, so that whether a kit fits is judged by the layers alone.
    std::set<size_t> kits;
    for (size_t j = 0; j < rules_.size(); ++j) {
      // Say store uses base, and a kit uses store: a test of store gets the kit, a test of base
      // does not. A kit that uses nothing fits any test. A shared kit needs no fit, but the layers
      // it uses are not added with it.
      const Folder& f = rules_[j];
      if (f.kind == Folder::kSharedKit) kits.insert(j);
      if (f.kind != Folder::kKit) continue;
      const bool fits = std::all_of(f.uses.begin(), f.uses.end(),
                                    [&](const std::string& u) { return ok.count(index_.at(u)); });
      if (fits) kits.insert(j);
    }
    ok.insert(kits.begin(), kits.end());
    return ok;
  }

  // How the folder `to` stands to a file of folder `from`: above when it
  // stands on all that the file stands on.
  std::string relation(size_t from, size_t to) const {
    const Folder& f = rules_[from];
    std::set<size_t> position;
    if (f.kind == Folder::kLayer)
      position.insert(from);
    else
      for (const std::string& u : f.uses) position.insert(index_.at(u));
    std::set<size_t> under = below(rules_[to].uses);
    // If store uses base, store is above a file of base; two layers that do not use each other are
    // beside. all_of holds for an empty set, so without the first test everything would be above a
    // kit that uses nothing.
    const bool above = !position.empty() && std::all_of(position.begin(), position.end(),
                                                        [&](size_t p) { return under.count(p); });
    const char* where = above ? "above" : "beside";
    switch (rules_[to].kind) {
      case Folder::kLayer: return std::string("a layer ") + where + " it";
      case Folder::kHarness: return std::string("a harness ") + where + " it";
      default: return std::string("a test kit ") + where + " it";
    }
  }

  // The project's file an include names, relative to the root; none for a
  // header of the system or of another library.
  std::optional<std::string> target(const fs::path& file, const Include& inc) const {
    const fs::path p(inc.path);
    if (p.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    if (p.is_absolute()) {
      candidates.push_back(p.lexically_normal());
    } else {
      // Quotes try the including file's folder before the root; angle brackets try the root alone.
      if (!inc.angled) candidates.push_back((file.parent_path() / p).lexically_normal());
      candidates.push_back((root_ / p).lexically_normal());
    }
    std::optional<fs::path> hit;
    for (const fs::path& c : candidates)
      if (fs::exists(c)) {
        hit = c;
        break;
      }
    if (!hit && p.is_absolute()) {
      hit = candidates[0];
    } else if (!hit) {
      // Not there (yet): the project's when it names one of its folders.
      const fs::path norm = p.lexically_normal();
      // tools/new.h is held to the rules before it exists, as long as the root has a folder tools.
      // A name of one part, such as <vector>, is left alone.
      if (std::next(norm.begin()) == norm.end() || !fs::is_directory(root_ / *norm.begin()))
        return std::nullopt;
      hit = root_ / norm;
    }
    const fs::path rel = hit->lexically_relative(root_);
    // A leading ".." means that the file lies outside the root.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel.generic_string();
  }

  void checkFile(const fs::path& file) {
    const std::string rel = file.lexically_relative(root_).generic_string();
    const std::string dir = fs::path(rel).parent_path().generic_string();
    const std::optional<size_t> k = folderOf(dir);
    if (!k) {
      out_.push_back(rel + ": a source in no layer");
      return;
    }
    const bool test = isTest(file);
    const std::set<size_t> ok = allowed(*k, test);
    // Binary, so that the bytes come as stored; the scanner copes with '\r' itself.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (const Include& inc : findIncludes(bytes.str())) {
      const std::string at = rel + ":" + std::to_string(inc.line) + ": ";
      if (inc.path.empty()) {
        out_.push_back(at + "an include the layer check cannot read: #include " + inc.spelling);
        continue;
      }
      const std::optional<std::string> to = target(file, inc);
      if (!to) continue;
      const std::string toDir = fs::path(*to).parent_path().generic_string();
      const std::optional<size_t> j = folderOf(toDir);
      // A header directly in the root has an empty folder, which no rule can cover, so including
      // it is always reported.
      if (!j) {
        out_.push_back(at + "includes a header of " + (toDir.empty() ? "the top" : toDir) +
                       ", which is in no layer: #include " + inc.spelling);
      } else if (!ok.count(*j)) {
        const Folder& t = rules_[*j];
        // The fixed wording is for product sources, barred from kits wherever those stand; for
        // tests and kits the kit's position is the reason, which relation gives.
        const bool kit = t.kind == Folder::kKit || t.kind == Folder::kSharedKit;
        const std::string why = kit && rules_[*k].kind == Folder::kLayer && !test
                                    ? "a test kit, which no product source includes"
                                    : relation(*k, *j);
        out_.push_back(at + "includes a header of " + t.dir + ", " + why + ": #include " +
                       inc.spelling);
      }
    }
  }

  fs::path root_;
  const std::vector<Folder>& rules_;
  std::map<std::string, size_t> index_;
  std::vector<std::string> out_;
};

}  // namespace

std::vector<Include> findIncludes(std::string_view source) { return Scanner(source).run(); }

// A line reads: kind, folder, then the layers it uses, as in "layer store base". '#' starts a
// comment, and empty lines are skipped but counted. The first mistake throws std::runtime_error
// with its line number.
std::vector<Folder> parseRules(std::string_view text) {
  std::vector<Folder> rules;
  std::map<std::string, size_t> index;
  std::istringstream in{std::string(text)};
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const auto error = [&](const std::string& what) {
      return std::runtime_error("line " + std::to_string(n) + ": " + what);
    };
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    static const std::map<std::string, Folder::Kind> kKinds = {{"layer", Folder::kLayer},
                                                               {"kit", Folder::kKit},
                                                               {"shared-kit", Folder::kSharedKit},
                                                               {"harness", Folder::kHarness}};
    const auto kind = kKinds.find(w[0]);
    if (kind == kKinds.end()) throw error("not a kind of folder: " + w[0]);
    if (w.size() < 2) throw error("no folder named");
    Folder f{kind->second, w[1], {w.begin() + 2, w.end()}};
    while (!f.dir.empty() && f.dir.back() == '/') f.dir.pop_back();
    // A lone "/" is empty by now. Any ".." is refused, even inside a name.
    if (f.dir.empty() || f.dir.front() == '/' || f.dir.find("..") != std::string::npos)
      throw error("not a folder of the tree: " + w[1]);
    if (index.count(f.dir)) throw error(f.dir + " declared twice");
    for (const std::string& u : f.uses) {
      // Every use is declared before: the rules have no cycle.
      const auto it = index.find(u);
      // Also refuses a folder that uses itself, since it enters the index only after this loop. A
      // use must be spelled as the folder is stored, without a trailing slash.
      if (it == index.end()) throw error(f.dir + " uses " + u + ", not a layer declared before");
      if (rules[it->second].kind != Folder::kLayer)
        throw error(f.dir + " uses " + u + ", which is no layer: only tests use kits");
    }
    // Both steps keep this order: the size is the new folder's position only before the push, and
    // f.dir is gone after the move.
    index[f.dir] = rules.size();
    rules.push_back(std::move(f));
  }
  return rules;
}

std::vector<std::string> check(const fs::path& root, const std::vector<Folder>& rules) {
  // Makes root fit for the textual path comparisons in Tree; symbolic links are not resolved.
  return Tree(fs::absolute(root).lexically_normal(), rules).check();
}

}  // namespace layers
