#!/bin/sh
# Checks that the packages the build needs are present. Where they are
# missing and we run as root (CI, a fresh machine), installs them from
# Debian's registry; otherwise names them and fails.
#   tools/deps.sh test    GoogleTest and GoogleMock, tmux (for the terminal tests)
#   tools/deps.sh bench   Google Benchmark, SQLite and strace as well
set -e
want="cmake:cmake g++:g++ make:make tmux:tmux"
hdr="/usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev"
if [ "$1" = bench ]; then
  hdr="$hdr /usr/include/benchmark/benchmark.h:libbenchmark-dev /usr/include/sqlite3.h:libsqlite3-dev"
  want="$want strace:strace"
fi
missing=""
for pair in $want; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
for pair in $hdr; do
  [ -e "${pair%%:*}" ] || missing="$missing ${pair#*:}"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$missing"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  exit 0
fi
echo "missing packages:$missing"
echo "install them with: sudo apt-get install$missing"
exit 1
