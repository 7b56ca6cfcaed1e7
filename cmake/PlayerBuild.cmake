# The player's build (`make run`, cmake -C): only the program, with no test
# suites, fakes, benchmarks or test hooks, and every build setting at its
# default. The end-to-end run of the player's build configures a folder of
# its own from this file and adds QUILLMAR_SHELL_AUTOMATION alone.
set(QUILLMAR_TESTS OFF CACHE BOOL "Build the test suites, their fakes and the test tools" FORCE)
set(QUILLMAR_BENCH OFF CACHE BOOL "Build the benchmarks (needs QUILLMAR_TESTS)" FORCE)
set(QUILLMAR_SHELL_TEST_HOOKS OFF CACHE BOOL "Build the shell's test hooks" FORCE)
