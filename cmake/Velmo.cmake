# velmo_library(<target> [DEPS <targets/libs>...])
# One static library made of the *.cpp files of the current folder.
function(velmo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# velmo_tests(<name> [DEPS ...] [LABELS ...])
# One GoogleTest binary <name> from tests/*.cpp of the current folder, registered with CTest.
function(velmo_tests name)
  if(NOT VELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VELMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VELMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # One label per test (a list would not survive test discovery): the binary's name, with "-tsan"
  # appended for binaries that also run under ThreadSanitizer, so that -L matches either.
  set(label ${name})
  if("tsan" IN_LIST ARG_LABELS)
    set(label "${name}-tsan")
  endif()
  # Disabled tests are helpers that other tests start in a child process; CTest need not list them.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*.DISABLED_*"
                       PROPERTIES LABELS "${label}" TIMEOUT 300)
endfunction()

# Adds every sub-folder that has a CMakeLists.txt, in name order.
function(velmo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
