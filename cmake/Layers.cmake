# quillmar_layer(<name> [DEPS <targets>...] [EXCLUDE <regex>])
#
# Builds the static library of one layer from every .cpp below the layer's
# folder. A layer with no sources yet is an interface library, so the layers
# that name it link as usual. Include paths are rooted at the source folder:
# code includes "records/json/value.hpp", never a relative path.
function(quillmar_layer name)
  cmake_parse_arguments(L "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
endfunction()

# quillmar_test_suite(<layer> DEPS <targets>... [GAME_PROGRAMS <filter>] [LONG <filter>])
#
# One GoogleTest executable per layer, from every .cpp under tests/<layer>.
# GAME_PROGRAMS names (as a GoogleTest filter) the tests that start real
# processes under the game's program names; they hold the CTest lock
# "game_programs", which every test that asks this machine's process table
# for the game holds too, so neither sees the other's processes.
# LONG names the tests whose run repeats real work many times over (kills at
# random moments, 10 MB arguments to every command): under the sanitizers on
# a loaded machine they take several minutes, so their bound is 20 minutes
# instead of 5.
function(quillmar_test_suite layer)
  cmake_parse_arguments(T "" "GAME_PROGRAMS;LONG" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${layer} ${sources})
  target_link_libraries(tests_${layer} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(tests_${layer} PRIVATE ${PROJECT_SOURCE_DIR})
  # Tests find their data files through this, never through __FILE__ (which
  # ccache may make relative).
  target_compile_definitions(tests_${layer} PRIVATE QUILLMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(apart "")
  foreach(filter ${T_GAME_PROGRAMS} ${T_LONG})
    string(APPEND apart ":${filter}")
  endforeach()
  if(apart)
    string(SUBSTRING "${apart}" 1 -1 apart)
    gtest_discover_tests(tests_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${apart}" PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(tests_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
  if(T_GAME_PROGRAMS)
    gtest_discover_tests(tests_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_GAME_PROGRAMS}" PROPERTIES TIMEOUT 300 RESOURCE_LOCK game_programs)
  endif()
  if(T_LONG)
    gtest_discover_tests(tests_${layer} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_LONG}" PROPERTIES TIMEOUT 1200)
  endif()
endfunction()

# quillmar_group(<folder> DEPS <folders>...)
#
# Declares a folder of app/ (a command group, or the kernel app/main that
# the groups use, or app/startup that assembles them) and the other folders
# of app/ it may include. It builds nothing: the layering test
# (tests/tools/layering_test.mjs) holds every include of app/ to these
# declarations, as it holds every layer to its DEPS, and refuses a cycle
# between groups.
function(quillmar_group name)
endfunction()
