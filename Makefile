# Front end over CMake. `make` builds the program, `make run` starts it in
# ./data, `make test` builds and runs every test, `make bench` the benchmarks.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test bench asan clean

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

clean:
	rm -rf $(BUILD) build-asan
