// A kit for tests that damage, craft or restore a store's files on disk (in
// a testkit::ScratchDir): byte access to the files, and the page and header
// checksums of the key files, so that a crafted page passes for sound and
// the test reaches the structure behind the checksum.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/store/bytes.h"
#include "runtime/store/disk_format.h"
#include "runtime/store/fatal.h"
#include "runtime/store/keyed_file.h"

namespace filetest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> readFile(const std::string& path, uint64_t off, size_t n) {
  std::vector<uint8_t> out(n);
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(off));
  ::close(fd);
  EXPECT_EQ(got, static_cast<ssize_t>(n)) << path << " at " << off;
  return out;
}

inline void writeFile(const std::string& path, uint64_t off, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(off)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

inline void flipByte(const std::string& path, uint64_t off) {
  std::vector<uint8_t> b = readFile(path, off, 1);
  b[0] ^= 0xFF;
  writeFile(path, off, b);
}

// ---- data files: slots of two copies after the header ---------------------------

// Where the copies of a file's slots stand (rt::SlotFormat, of the file's
// record length).
struct SlotLayout {
  rt::SlotFormat format{0};
  uint64_t copyAt(uint32_t record, int copy) const { return format.copyOffset(record, copy); }
};
inline SlotLayout slotLayout(const rt::KeyedFile& f) {
  uint32_t len = 0;
  for (const auto& fd : f.decl().fields) len += rt::packedBytes(fd.digits, fd.places);
  return SlotLayout{rt::SlotFormat(len)};
}
// The copy of a slot written last (the larger sequence number).
inline int newestCopy(const std::string& dataPath, const SlotLayout& l, uint32_t record) {
  const rt::ByteField seq = rt::SlotCopy::kSeq;
  uint64_t s0 = rt::getField(readFile(dataPath, l.copyAt(record, 0) + seq.at, seq.size).data(),
                             {0, seq.size});
  uint64_t s1 = rt::getField(readFile(dataPath, l.copyAt(record, 1) + seq.at, seq.size).data(),
                             {0, seq.size});
  return s1 > s0 ? 1 : 0;
}

// Runs `body` in a child process that ends without unwinding, as a crash
// would (no file is closed): its status, or 128 + the signal that ended it.
inline int inChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- key files: 4 KiB pages, the header in page 0 ----------------------------

constexpr uint32_t kPage = rt::kPageSize;

inline rt::KeyHeader keyHeader(const std::string& keyFile) {
  return rt::KeyFileHeader::decode(readFile(keyFile, 0, kPage).data());
}

inline std::vector<uint8_t> readPage(const std::string& keyFile, uint32_t no) {
  return readFile(keyFile, uint64_t{no} * kPage, kPage);
}

// Writes a page with its checksum made right (page 0: the header's).
inline void writeSealedPage(const std::string& keyFile, uint32_t no, std::vector<uint8_t> page) {
  if (no == 0) {
    rt::KeyFileHeader::seal(page.data());
  } else {
    rt::NodeHeader::seal(page.data());
  }
  writeFile(keyFile, uint64_t{no} * kPage, page);
}

// The first leaf: down child 0 from the root.
inline uint32_t firstLeaf(const std::string& keyFile) {
  const rt::KeyHeader h = keyHeader(keyFile);
  uint32_t no = h.root;
  for (uint32_t level = 1; level < h.height; ++level)
    no = static_cast<uint32_t>(rt::getField(readPage(keyFile, no).data(), rt::NodeHeader::kChild0));
  return no;
}

// The fatal error an action ends in (the tests' fatal handler throws it).
inline std::optional<rt::FatalError> fatalFrom(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const rt::FatalError& e) {
    return e;
  }
  return std::nullopt;
}

// Throws fatal errors for as long as it lives, instead of ending the test.
struct ThrowingFatalHandler {
  rt::FatalHandlerScope scope{[](const rt::FatalError& e) { throw e; }};
};

// ---- long runs -------------------------------------------------------------------

// How many rounds a long test runs: `usual`, or what `make soak` asks for in
// the environment variable `variable`.
inline int soakRounds(const char* variable, int usual) {
  const char* soak = std::getenv(variable);
  return soak ? std::atoi(soak) : usual;
}

// The rounds a long test ran and the bills it checked and lost, printed
// however the test ends ("kill test: 30 rounds, ...").
struct SoakTally {
  const char* test;
  const char* unit;
  int rounds = 0;
  size_t checked = 0, lost = 0;
  ~SoakTally() {
    std::printf("%s: %d %s, %zu bills checked, %zu lost\n", test, rounds, unit, checked, lost);
  }
};

}  // namespace filetest
