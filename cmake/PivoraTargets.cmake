# One static library per top-level folder, made of every source file below it except the
# subfolders named in EXCLUDE (each of them is a library of its own, one layer up).
# LINK is the public link list (the layers below); PRIVATE_LINK what only the library's own
# files use. New files are picked up by re-running the build (CONFIGURE_DEPENDS).
function(pivora_folder_library target)
  cmake_parse_arguments(ARG "" "" "LINK;PRIVATE_LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  # AUTOMOC (CMake 3.25, Ninja) re-runs only when a file it saw before changes, so a header that a
  # later glob adds (a merge, a new class) would never be moc'ed in an existing build folder: the
  # link then fails on a missing vtable. When the glob's result changes, drop moc's stamp file.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${list_file} "${sources}")
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
endfunction()

# Fails the configuration when Qt6::Widgets is in what compiling target uses (its own link list
# and the public link lists below it): a widget-free library may reach widgets only as a private
# link dependency of a lower layer, which adds nothing to its include path.
function(pivora_require_widget_free target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Qt6::Widgets")
      message(FATAL_ERROR "${target} must not use Qt6::Widgets (targets it uses: ${seen})")
    endif()
    set(next "")
    if(t STREQUAL target)
      get_target_property(next ${t} LINK_LIBRARIES)
    else()
      get_target_property(next ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(n ${next})
      if(NOT n MATCHES "^\\$<LINK_ONLY:" AND NOT n MATCHES "-NOTFOUND$")
        list(APPEND pending ${n})
      endif()
    endforeach()
  endwhile()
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
      set(platform xcb)
      set(labels x11)
    else()
      set(exe test_${name})
      set(platform offscreen)
      set(labels "${name}")
    endif()
    # The test main sets the environment (platform plugin, build folder) itself: values passed
    # through gtest_discover_tests' PROPERTIES cannot hold lists.
    add_executable(${exe} ${${kind}} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_compile_definitions(${exe} PRIVATE
      PIVORA_TEST_PLATFORM="${platform}"
      PIVORA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
      PIVORA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${exe} PRIVATE pivora_testsupport ${ARG_LINK})
    # GoogleTest's assertion macros expand to an if/else of their own, so an assertion as the body
    # of an unbraced if draws a false dangling-else warning.
    target_compile_options(${exe} PRIVATE -Wno-dangling-else)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${labels} TIMEOUT 300)
  endforeach()
endfunction()

# The name a shared library is loaded under at run time (its SONAME, libcurl.so.4), read from the
# library that a pkg-config link list (LIBRARIES) names: the first entry whose file name matches
# PATTERN. For the libraries the program loads only when it first needs them (SharedLibrary).
function(pivora_soname var pattern)
  set(found "")
  foreach(lib ${ARGN})
    get_filename_component(name "${lib}" NAME)
    if(name MATCHES "${pattern}" AND EXISTS "${lib}")
      set(found "${lib}")
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no library matching ${pattern} in: ${ARGN}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${found}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "SONAME +([^ \r\n]+)" match "${dump}")
  if(NOT rc EQUAL 0 OR NOT match)
    message(FATAL_ERROR "cannot read the SONAME of ${found}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
