/*
 * Translates between a fuzzer's flat byte string and a FilesInput, in both directions. Decoding
 * takes the mode byte, cuts the rest at each first separator and expands the zero runs of the file
 * parts, while the operation bytes are copied as they are. Encoding does the reverse and checks
 * each part as it is written, because the decoder's first-match search must cut at the same
 * places.
 */
#include "fuzz/keyed_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {
namespace {

std::vector<uint8_t> unzero(std::string_view part) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < part.size() && out.size() < kMaxFileBytes; ++i) {
    const auto b = static_cast<uint8_t>(part[i]);
    // A zero too near the end to have two length bytes stands for itself.
    if (b != 0 || i + 2 >= part.size()) {
      out.push_back(b);
      continue;
    }
    // The bytes 00 02 01 give 2 + 256 + 1 = 259 zeros; the largest run is 65536.
    const size_t run = size_t{static_cast<uint8_t>(part[i + 1])} +
                       256 * size_t{static_cast<uint8_t>(part[i + 2])} + 1;
    // Three input bytes can ask for 65536 zeros, so the cap applies inside a run too.
    out.resize(std::min(kMaxFileBytes, out.size() + run), 0);
    i += 2;
  }
  return out;
}

void appendZeroed(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] != 0) {
      out.push_back(bytes[i++]);
      continue;
    }
    // A run stops at 65536 so that run - 1 fits the two length bytes; a longer one continues in
    // another triple.
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == 0 && run < 65536) ++run;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>((run - 1) & 0xFF));
    out.push_back(static_cast<uint8_t>((run - 1) >> 8));
    i += run;
  }
}

}  // namespace

FilesInput decodeFilesInput(const uint8_t* data, size_t size, size_t files) {
  FilesInput in;
  in.files.resize(files);
  if (size == 0) return in;
  in.mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t part = 0; part <= files; ++part) {
    const size_t sep = rest.find(kSeparator);
    // With no separator left, sep is npos and substr takes all that remains.
    const std::string_view bytes = rest.substr(0, sep);
    if (part < files) {
      if (!bytes.empty()) in.files[part] = unzero(bytes);
    } else {
      in.ops.assign(bytes.begin(), bytes.end());
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + kSeparator.size());
  }
  return in;
}

std::vector<uint8_t> encodeFilesInput(const FilesInput& in) {
  std::vector<uint8_t> out{in.mode};
  for (size_t part = 0; part <= in.files.size(); ++part) {
    if (part > 0) out.insert(out.end(), kSeparator.begin(), kSeparator.end());
    const size_t from = out.size();
    if (part < in.files.size()) {
      if (in.files[part]) appendZeroed(out, *in.files[part]);
    } else {
      out.insert(out.end(), in.ops.begin(), in.ops.end());
    }
    // The separator must first appear where this part ends, not inside it
    // nor across its end.
    std::string written(reinterpret_cast<const char*>(out.data()) + from, out.size() - from);
    const size_t end = written.size();
    written.append(kSeparator);
    // A part ending in FF "HTBF" fails here too: its tail and the separator's first byte form a
    // match five bytes before the end.
    if (written.find(kSeparator) != end) {
      std::fprintf(stderr, "part %zu holds the separator\n", part);
      std::abort();
    }
  }
  return out;
}

std::array<std::string, 4> keyedFileNames(const rt::FileDecl& decl) {
  return {std::string(decl.dataName), rt::keyFileName(decl, 0), rt::keyFileName(decl, 1),
          rt::keyFileName(decl, 2)};
}

}  // namespace fuzz
