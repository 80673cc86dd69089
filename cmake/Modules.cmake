# quorvel_module(<target> <folder> [DEPS ...] [PKG ...])
# A static library of every .cpp directly in <folder> (sub-folders are modules of their own).
set(QUORVEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual)
function(quorvel_module target folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS} nlohmann_json::nlohmann_json Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${M_DEPS} nlohmann_json::nlohmann_json Threads::Threads)
  endif()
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
