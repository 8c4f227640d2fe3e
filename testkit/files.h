// A test's files read and written whole, and the files of a directory.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace testkit {

// Every byte of a file; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& file);
// Makes `file` hold `bytes`, and nothing else.
void writeFileBytes(const std::filesystem::path& file, const std::string& bytes);

// The names of what a directory holds.
std::set<std::string> fileNames(const std::filesystem::path& dir);
// The same, each with its bytes.
std::map<std::string, std::string> fileContents(const std::filesystem::path& dir);

}  // namespace testkit
