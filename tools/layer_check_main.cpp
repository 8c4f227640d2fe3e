// The layer check as the build and the tests run it: htb_layer_check RULES
// ROOT. Each include against the layers is written on standard error and
// the check fails (status 1; 2 for rules it cannot read).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/layer_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: htb_layer_check RULES ROOT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "layer check: cannot read the rules " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<layers::Folder> rules;
  try {
    rules = layers::parseRules(text.str());
  } catch (const std::runtime_error& e) {
    std::cerr << "layer check: " << argv[1] << ": " << e.what() << "\n";
    return 2;
  }
  if (!std::filesystem::is_directory(argv[2])) {
    std::cerr << "layer check: " << argv[2] << " is not a folder\n";
    return 2;
  }
  std::vector<std::string> faults;
  try {
    faults = layers::check(argv[2], rules);
  } catch (const std::exception& e) {  // a folder that cannot be read
    std::cerr << "layer check: " << e.what() << "\n";
    return 2;
  }
  for (const std::string& f : faults) std::cerr << f << "\n";
  if (!faults.empty()) {
    std::cerr << "layer check: " << faults.size() << (faults.size() == 1 ? " fault" : " faults")
              << "; a folder may include only the layers below it (CMakeLists.txt)\n";
    return 1;
  }
  return 0;
}
