# One static library per top-level folder, made of every source file below it.
# New files are picked up by re-running the build (CONFIGURE_DEPENDS).
function(pivora_folder_library target)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
endfunction()

# A GoogleTest executable made of every *.cpp in one tests/ folder; each test is a CTest test.
# Files ending in _x11.cpp go into a second executable labelled x11 (run under xvfb-run).
function(pivora_test_folder name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "_x11\\.cpp$")
  set(x11 ${all})
  list(FILTER x11 INCLUDE REGEX "_x11\\.cpp$")
  foreach(kind plain x11)
    if(NOT ${kind})
      continue()
    endif()
    if(kind STREQUAL "x11")
      set(exe test_${name}_x11)
      set(qpa xcb)
      set(label x11)
    else()
      set(exe test_${name})
      set(qpa offscreen)
      set(label ${name})
    endif()
    add_executable(${exe} ${${kind}})
    target_link_libraries(${exe} PRIVATE pivora_testsupport ${ARG_LINK})
    # gtest_discover_tests (CMake 3.25) cannot pass a list as one property value: the items of an
    # ENVIRONMENT list turn into bogus property names and the tests never see the variables. So the
    # test environment is compiled into each executable (set before main runs, as CTest would set
    # it), and each test carries a single label: the folder, or "x11" for the X server ones.
    set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${exe}_environment.cpp)
    file(GENERATE OUTPUT ${envfile} CONTENT
"// Generated: the environment every test of ${exe} runs in.
#include <cstdlib>
namespace {
[[maybe_unused]] const int environmentSet = [] {
    setenv(\"QT_QPA_PLATFORM\", \"${qpa}\", 1);
    setenv(\"QT_MEDIA_BACKEND\", \"gstreamer\", 1);
    setenv(\"PIVORA_BUILD_DIR\", \"${CMAKE_BINARY_DIR}\", 1);
    setenv(\"PIVORA_SOURCE_DIR\", \"${CMAKE_SOURCE_DIR}\", 1);
    return 0;
}();
}
")
    target_sources(${exe} PRIVATE ${envfile})
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()
