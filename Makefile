# Thin wrapper over CMake: every target first makes sure the Debian packages are there.
JOBS    ?= $(shell nproc)
BUILD   := build
ASAN    := build/asan

ARGS    ?=

.PHONY: all deps build run test test-main test-asan bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/padlark $(ARGS)

test: test-main test-asan

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# Unit tests of the engine and game logic again, under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(ASAN) $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPADLARK_SANITIZE=ON -DPADLARK_UNIT_ONLY=ON -DPADLARK_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) -L unit --timeout 600

bench: build
	scripts/run-benchmarks

clean:
	rm -rf $(BUILD)
