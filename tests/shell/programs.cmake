# The shell's test programs and its desktop suite (included from
# tests/CMakeLists.txt when the desktop shell is built).
add_executable(guard-probe ${CMAKE_CURRENT_LIST_DIR}/programs/guard_probe.cc)
target_link_libraries(guard-probe PRIVATE shell)
target_compile_definitions(tests_shell PRIVATE QUILLMAR_GUARD_PROBE="$<TARGET_FILE:guard-probe>")
add_dependencies(tests_shell guard-probe)

if(NOT QUILLMAR_DESKTOP)
  return()
endif()

add_executable(shell-probe ${CMAKE_CURRENT_LIST_DIR}/programs/shell_probe.cc)
target_link_libraries(shell-probe PRIVATE shell_desktop)

# The real shell under a private X server and session bus.
add_executable(tests_shell_desktop ${CMAKE_CURRENT_LIST_DIR}/desktop/desktop_shell_test.cc)
target_link_libraries(tests_shell_desktop PRIVATE shell_desktop GTest::gtest GTest::gtest_main)
target_include_directories(tests_shell_desktop PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(tests_shell_desktop PRIVATE QUILLMAR_SHELL_PROBE="$<TARGET_FILE:shell-probe>")
add_dependencies(tests_shell_desktop shell-probe)
add_test(NAME shell_desktop
  COMMAND ${XVFB_RUN} dbus-run-session --config-file=${CMAKE_CURRENT_LIST_DIR}/desktop/session.conf
    -- $<TARGET_FILE:tests_shell_desktop>)
set_tests_properties(shell_desktop PROPERTIES TIMEOUT 600 PROCESSORS 2
  ENVIRONMENT "NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory;GIO_USE_VFS=local;GTK_USE_PORTAL=0")

# One WebKitWebDriver session against the probe, when the test hooks (which
# allow automation) are built.
find_program(WEBKIT_WEBDRIVER WebKitWebDriver)
find_program(SHELL_NODE_PROGRAM node)
if(QUILLMAR_SHELL_TEST_HOOKS AND WEBKIT_WEBDRIVER AND SHELL_NODE_PROGRAM)
  add_test(NAME shell_webdriver
    COMMAND ${XVFB_RUN} dbus-run-session --config-file=${CMAKE_CURRENT_LIST_DIR}/desktop/session.conf
      -- ${SHELL_NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/desktop/webdriver_session.mjs $<TARGET_FILE:shell-probe>)
  set_tests_properties(shell_webdriver PROPERTIES TIMEOUT 600 PROCESSORS 2
    ENVIRONMENT "NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory;GIO_USE_VFS=local;GTK_USE_PORTAL=0")
endif()
