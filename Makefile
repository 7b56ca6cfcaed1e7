# The commands of the README. Everything else is CMake's.
BUILD ?= build
# The player's build and the fuzzing build keep folders of their own, so
# that their settings never fight the test build's cache.
RUN_BUILD ?= $(BUILD)/run
FUZZ_BUILD ?= $(BUILD)/fuzz
# Seconds each fuzz target runs for in `make fuzz`.
SECONDS ?= 60
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DQUILLMAR_WERROR=ON
endif
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
JOBS ?= $(shell nproc)

.PHONY: run program test fuzz

# The test build has the shell's test hooks (WebDriver automation, used only
# when the program is started with --automation); the player's build has none.
test: CMAKE_FLAGS += -DQUILLMAR_SHELL_TEST_HOOKS=ON

# Only the program: no test suites, fakes, test tools, benchmarks or test
# hooks (cmake/PlayerBuild.cmake, which the end-to-end run of the player's
# build shares), and none of their packages. `program` builds it with what
# `cmake --install` copies (the stripped program, the desktop entry and the
# icons) without starting it; `run` then starts it.
run: program
	tools/run-program $(RUN_BUILD)

program:
	tools/install-deps run
	cmake -C cmake/PlayerBuild.cmake -S . -B $(RUN_BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quillmar desktop_files

test:
	tools/install-deps test
	# The checks first: a layout, a page, an include across the layers or a
	# C++ finding stops the run before the build (tools/lint says how to run
	# each alone).
	tools/lint format
	tools/lint eslint
	tools/lint layering
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	tools/lint tidy $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	# The player's build that the end-to-end run drives, built here with every
	# core rather than by that test on two of them while the suite runs.
	sh tests/e2e/player_build.sh $(CURDIR) $(BUILD)/player-automation $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	tools/sanitizer-pass $(BUILD)/sanitize

# Each fuzz target under libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for SECONDS seconds. Not part of CI.
fuzz:
	tools/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DQUILLMAR_FUZZ=ON -DQUILLMAR_TESTS=OFF -DQUILLMAR_BENCH=OFF -DQUILLMAR_DESKTOP=OFF \
	  -DQUILLMAR_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tools/fuzz-targets $(FUZZ_BUILD) $(SECONDS)
