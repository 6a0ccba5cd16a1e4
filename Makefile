# Lanthorn: `make run` builds and runs the showcase app, `make test` runs every
# test, `make check` the quick loop (unit, plugin and page-script tests: no
# display, no end-to-end runs), `make bench` prints the benchmark figures,
# `make fuzz` fuzzes the code that reads outside text. Each sets up what it
# needs.
# ASAN=1 builds and tests with the address and undefined-behaviour sanitizers
# in a folder of its own.
ifeq ($(ASAN),1)
BUILD ?= build-asan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLTN_SANITIZE=ON
else
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build test check run bench fuzz clean

all: build

deps:
	scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD) -j$$(nproc)

test: build
	scripts/run-tests $(BUILD)

check: build
	scripts/run-tests $(BUILD) --quick

run: build
	scripts/run-showcase $(BUILD)

bench: build
	scripts/run-bench $(BUILD)

# Every libFuzzer target for FUZZ_SECONDS each, in build-fuzz/ (clang, not
# the main build).
FUZZ_SECONDS ?= 600
fuzz: deps
	scripts/run-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
