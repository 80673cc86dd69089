# quorvel_module(<target> <folder> [DEPS ...] [PRIVATE_DEPS ...])
# A static library of every .cpp directly in <folder> (sub-folders are modules of their own).
# DEPS are the libraries its headers include (its users get them too); PRIVATE_DEPS those
# only its sources use.
#
# Each module exports only its own headers: they are linked into an include folder of the
# module's own (build/include/<target>/<folder>/), and that folder is the only one it
# exports. A source file therefore reaches the headers of the modules it links and no other:
# a core module including "shell/gtk/..." or "platform/x11/..." fails to compile.
set(QUORVEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual)
option(QUORVEL_WERROR "Treat compiler warnings as errors" OFF)
if(QUORVEL_WERROR)
  list(APPEND QUORVEL_WARNINGS -Werror)
endif()

# quorvel_export_headers(<target> <folder>): the include folder of <target>, holding links
# to the headers directly in <folder> under the path they are included by.
function(quorvel_export_headers target folder)
  # Folders under src/ are included as "<folder>/...", others (config/) by their path from
  # the top of the tree.
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${folder})
  if(_rel MATCHES "^\\.\\.")
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${folder})
  endif()
  set(_root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root}/${_rel})
  file(GLOB _headers CONFIGURE_DEPENDS ${folder}/*.hpp ${folder}/*.h ${folder}/*.inc)
  foreach(_h ${_headers})
    get_filename_component(_name ${_h} NAME)
    file(CREATE_LINK ${_h} ${_root}/${_rel}/${_name} SYMBOLIC)
  endforeach()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${_root})
  else()
    target_include_directories(${target} PUBLIC ${_root})
  endif()
endfunction()

function(quorvel_module target folder)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    # C sources (generated protocol code) get the compiler defaults.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${QUORVEL_WARNINGS}>")
    target_link_libraries(${target} PUBLIC ${M_DEPS} nlohmann_json::nlohmann_json Threads::Threads
      PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS}
      nlohmann_json::nlohmann_json Threads::Threads)
  endif()
  quorvel_export_headers(${target} ${folder})
endfunction()

# quorvel_test_dir(<folder> LABEL <label> DEPS ...): one test program per folder of tests/,
# one CTest entry per test case.
# Test tools come with the test command (scripts/setup.sh --test); without GoogleTest the
# program still builds, without its tests.
include(GoogleTest)
find_package(GTest)
function(quorvel_test_dir folder)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  get_filename_component(_name ${folder} NAME)
  file(GLOB _srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(test_${_name} ${_srcs})
  target_compile_options(test_${_name} PRIVATE ${QUORVEL_WARNINGS} -Wno-conversion)
  target_include_directories(test_${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${_name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${_name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
