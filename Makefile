# The two commands of the README. Everything else is CMake's.
BUILD ?= build
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DQUILLMAR_WERROR=ON
endif
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
JOBS ?= $(shell nproc)

.PHONY: run test

# The test build has the shell's test hooks (WebDriver automation, used only
# when the program is started with --automation); the player's build has none.
test: CMAKE_FLAGS += -DQUILLMAR_SHELL_TEST_HOOKS=ON
run: CMAKE_FLAGS += -DQUILLMAR_SHELL_TEST_HOOKS=OFF

run:
	tools/install-deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	tools/run-program $(BUILD)

test:
	tools/install-deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	tools/sanitizer-pass $(BUILD)/sanitize
