# Front end over CMake. `make` builds the program, `make run` starts it in
# ./data, `make test` builds and runs every test, `make bench` the benchmarks,
# `make fuzz` the fuzz targets (clang, in build-fuzz), `make soak` the long
# runs of the kill and power-cut tests.
BUILD ?= build
# Parallel jobs: the cores, at most 8 (a sanitizer build of every test at
# once can take more memory than a small machine has).
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ "$$n" -gt 8 ] && n=8; echo $$n)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# CMake options for the fuzz targets' build.
FUZZ_CMAKE_FLAGS ?=
SOAK_ROUNDS ?= 1000
SOAK_CUTS ?= 1000

.PHONY: all build run test bench asan tsan fuzz soak clean

all: build

$(BUILD)/CMakeCache.txt:
	@tools/deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	mkdir -p data
	cd data && PATH="$(CURDIR)/$(BUILD):$$PATH" ../$(BUILD)/housetallybook

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@tools/deps.sh bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DHTB_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target htb_bench
	bench/run.sh $(BUILD)

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@tools/deps.sh test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHTB_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The store's tests under ThreadSanitizer: a worker thread updates key pages
# while a store syncs (the power-cut test runs every store on it).
tsan:
	@tools/deps.sh test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DHTB_TSAN=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target records_tests store_tests
	cd build-tsan && HTB_TEST_TMP=$(CURDIR)/build-tsan/tmp TSAN_OPTIONS="halt_on_error=1 die_after_fork=0" \
	  ./store_tests && HTB_TEST_TMP=$(CURDIR)/build-tsan/tmp \
	  TSAN_OPTIONS="halt_on_error=1 die_after_fork=0" ./records_tests

# libFuzzer targets under the sanitizers, FUZZ_SECONDS each; a crash fails
# and leaves its reproducer in build-fuzz/crashes/.
fuzz:
	@tools/deps.sh fuzz
	cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ $(FUZZ_CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The kill test and the power-cut test at length (not run by CI).
soak: build
	cd $(BUILD) && HTB_TEST_TMP=$(CURDIR)/$(BUILD)/tmp HTB_SOAK_ROUNDS=$(SOAK_ROUNDS) \
	  HTB_SOAK_CUTS=$(SOAK_CUTS) ./store_tests \
	  --gtest_filter='KeyedFileTest.StoresThatReturnedSurviveAKill:*PowerLossTest.EveryReturnedStoreSurvivesACutAnywhere*'

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
