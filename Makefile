# Thin wrapper over CMake: every target first makes sure the Debian packages are there.
JOBS    ?= $(shell nproc)
BUILD   := build
ASAN    := build/asan
FUZZ    := build/fuzz
# make fuzz: each target in turn, in FUZZ_JOBS processes, until they ran
# FUZZ_RUNS inputs together (0: no goal) or FUZZ_SECONDS passed.
FUZZ_RUNS    ?= 10000000
FUZZ_SECONDS ?= 3600
FUZZ_JOBS    ?= 4

ARGS    ?=

.PHONY: all deps build run test test-main test-asan test-fuzz fuzz-build fuzz bench soak clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/padlark $(ARGS)

test: test-main test-asan test-fuzz

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# Every test again (the benchmarks aside) under AddressSanitizer and UBSan: the
# engine and game, the scenes, the front end, the padlark program and both
# services. Tests that need a video or audio driver name their own; the rest
# get the dummy video driver.
test-asan: deps
	cmake -S . -B $(ASAN) $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPADLARK_SANITIZE=ON -DPADLARK_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	SDL_VIDEODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) --timeout 600

# The fuzz targets under fuzz/, built with clang in their own folder (the g++
# build above is untouched): every library instrumented for libFuzzer, with
# AddressSanitizer and UBSan.
fuzz-build: deps
	cmake -S . -B $(FUZZ) $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DPADLARK_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

# Each target for a few seconds, after replaying its kept crash inputs.
test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ) --output-on-failure -j $(JOBS) -L fuzz --timeout 600

# The runs per target go to build/fuzz/fuzz-report.md; FUZZ_TARGETS="a b" runs only those.
fuzz: fuzz-build
	fuzz/run-all $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_RUNS)

bench: build
	scripts/run-benchmarks

# Chaos at length: the backend killed SOAK_ROUNDS times under a mixed load on
# both stores, the database restarted under load, the data folder full; then
# SOAK_CONNECTIONS idle connections held on one backend.
SOAK_ROUNDS      ?= 40
SOAK_CONNECTIONS ?= 10000
soak: build
	PADLARK_CHAOS_ROUNDS=$(SOAK_ROUNDS) ctest --test-dir $(BUILD) --output-on-failure --timeout 3600 \
	  -R 'KillChaos|StoreChaos|DiskFull|AcknowledgedWritesSurviveSigkill'
	bench/backend_load/idle_connections.py $(BUILD) $(SOAK_CONNECTIONS) 20

clean:
	rm -rf $(BUILD)
