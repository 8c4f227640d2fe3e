#!/bin/sh
# Checks that the packages the build needs are present. Where they are
# missing and we run as root (CI, a fresh machine), installs them from
# Debian's registry; otherwise names them and fails.
#   tools/deps.sh test    GoogleTest and GoogleMock, tmux (for the terminal tests),
#                         mandoc (for the manual page's lint), xmllint,
#                         rsvg-convert and libpng (for the SVG charts' tests)
#   tools/deps.sh bench   Google Benchmark, SQLite and strace as well
#   tools/deps.sh fuzz    clang with its libFuzzer runtime (no GoogleTest, no tmux)
set -e
want="cmake:cmake g++:g++ make:make tmux:tmux mandoc:mandoc"
want="$want xmllint:libxml2-utils rsvg-convert:librsvg2-bin"
hdr="/usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev"
hdr="$hdr /usr/include/png.h:libpng-dev"
if [ "$1" = bench ]; then
  hdr="$hdr /usr/include/benchmark/benchmark.h:libbenchmark-dev /usr/include/sqlite3.h:libsqlite3-dev"
  want="$want strace:strace"
fi
if [ "$1" = fuzz ]; then
  want="cmake:cmake make:make clang++:clang"
  hdr=""
fi
missing=""
for pair in $want; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
for pair in $hdr; do
  [ -e "${pair%%:*}" ] || missing="$missing ${pair#*:}"
done

updated=""
# Installs $missing when we may, else names the packages and fails.
install_missing() {
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing:$missing"
    [ -n "$updated" ] || apt-get update -qq
    updated=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
    missing=""
    return 0
  fi
  echo "missing packages:$missing"
  echo "install them with: sudo apt-get install$missing"
  exit 1
}
install_missing
[ "$1" = fuzz ] || exit 0

# libFuzzer's runtime comes with clang on some releases and in a package of
# its own (libclang-rt-N-dev) on others: a target is linked to find out.
fuzzer_links() {
  dir=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$dir/t.cpp"
  ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || ok=1
  rm -rf "$dir"
  return $ok
}
fuzzer_links && exit 0
major=$(clang++ -dumpversion | cut -d. -f1)
missing=" libclang-rt-$major-dev"
install_missing
fuzzer_links && exit 0
echo "clang++ cannot link -fsanitize=fuzzer,address,undefined (its runtime, libclang-rt-$major-dev, is missing?)"
exit 1
