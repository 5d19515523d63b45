# velmo_pch(<target> <lib|tests> <number of sources>)
# The precompiled header of a folder's library or test binary (VELMO_PCH): the standard-library, Qt
# and GoogleTest headers that most of its files reach, as tools/pch_headers.py found them at configure
# time. A target of few files would spend more on its precompiled header than it saves; a C file of a
# library keeps to its own includes.
function(velmo_pch target kind count)
  if(NOT VELMO_PCH OR count LESS VELMO_PCH_MIN_FILES)
    return()
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" key)
  set(headers)
  foreach(header ${VELMO_PCH_${key}_${kind}})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  if(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# velmo_unity(<target> <batch> <sources>...): the target's sources compiled <batch> at a time.
# Xlib's headers define None, Bool, Status and the like as macros, which break the Qt and project
# headers of any file after them in a batch: a file that includes them is compiled on its own. So is
# every source a folder adds to the target later (Qt's resource and moc files, whose file-scope names
# repeat from one to the next): only the listed sources join batches, in their order.
# The batch files are written here rather than by CMake's UNITY_BUILD, whose files include each
# source by its absolute path: __FILE__ (in every GoogleTest assertion) then held the checkout's
# path, and no test batch of another checkout came from ccache. These include each source by its
# path under the source root, which the include path leads to.
function(velmo_unity target batch)
  set(listed)
  foreach(src ${ARGN})
    file(STRINGS ${src} xlib REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/")
    if(NOT xlib)
      list(APPEND listed ${src})
    endif()
  endforeach()
  set(batches)
  set(text "")
  set(n 0)
  set(index 0)
  list(LENGTH listed total)
  set(seen 0)
  foreach(src ${listed})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR n "${n} + 1")
    math(EXPR seen "${seen} + 1")
    if(n EQUAL batch OR seen EQUAL total)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity/unity_${index}.cxx)
      # Written only when its text changes, so that configuring again rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "// The sources of one batch of ${target}.\n${text}" @ONLY)
      list(APPEND batches ${file})
      set(text "")
      set(n 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(listed)
    set_source_files_properties(${listed} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batches})
  endif()
  # GCC takes the files a batch includes for headers and warns of a class in one of them that holds a
  # type of the file's anonymous namespace (-Wsubobject-linkage), since a header seen by two files
  # would give the class two meanings. A batch's files are each included exactly once, in that batch
  # alone, so the warning cannot point at such a fault there.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endfunction()

# velmo_library(<target> [UNITY] [APART <file names>...] [DEPS <targets/libs>...])
# One static library made of the *.cpp files of the current folder. UNITY: its files are compiled
# VELMO_UNITY_BATCH at a time (VELMO_UNITY); their names at file scope differ from each other's. A
# clash of two equal declarations stops the build, but a helper of the same name and another
# signature in a file before it in the batch is taken without a word where it matches a call
# better (the conference handler answered with the other handler's helpers that way). The APART
# files are compiled on their own: services/Dialogs.h defines the dialog results (IDOK, IDCANCEL)
# at global scope as win::ui does in its namespace, so a file that reaches that header cannot follow
# another file's `using namespace win::ui;` in a batch (each use would be ambiguous). A folder lists
# the smaller of the two sides: the files that reach the header or those with the directive.
function(velmo_library target)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;APART" ${ARGN})
  file(GLOB srcs ${VELMO_GLOB_DEPENDS} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    list(LENGTH srcs count)
    if(VELMO_UNITY AND ARG_UNITY AND count GREATER 2)
      set(batched ${srcs})
      foreach(apart ${ARG_APART})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${apart})
          message(FATAL_ERROR "velmo_library(${target}): APART ${apart} is not a file of the folder")
        endif()
        list(REMOVE_ITEM batched ${CMAKE_CURRENT_SOURCE_DIR}/${apart})
      endforeach()
      list(LENGTH ARG_APART apart_count)
      list(LENGTH batched count)
      velmo_unity(${target} ${VELMO_UNITY_BATCH} ${batched})
      math(EXPR count "(${count} + ${VELMO_UNITY_BATCH} - 1) / ${VELMO_UNITY_BATCH} + ${apart_count}")
    endif()
    velmo_pch(${target} lib ${count})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# Compile settings of test and fuzz-replay code. VELMO_SOURCE_DIR and VELMO_BINARY_DIR come from
# testing/TestPaths.h, found at run time: an absolute path on the command line would make every test
# object a ccache miss in another checkout. Test bodies build at -Og under the debug flags, and in the
# AddressSanitizer tree without optimisation: the sanitizers and warnings stay the same, and there the
# optimiser's time on test code (a fifth of a test batch's compile at -Og) buys nothing, while the
# libraries under test keep the tree's level (under ThreadSanitizer -O0 compiles no faster: each
# memory access it keeps out of registers is one more instrumented access). In the AddressSanitizer
# tree the undefined-behaviour checks of test code also end the program on the spot (a trap, which
# the sanitizer reports with its stack: handle_sigill in ./build.sh) instead of calling the runtime's
# reporting routine with a description of each check: every check stays, and a test batch compiles in
# two thirds of the time. The product's libraries keep the full reports.
# CTest runs the target through tools/in_test_home.sh (settings and data folders of the run's own):
# CMake's launcher property, which add_test and GoogleTest's discovery put before the program.
function(velmo_test_code target)
  if(VELMO_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -include testing/TestPaths.h $<$<CONFIG:Debug>:-O0>
                                             $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fsanitize-undefined-trap-on-error>)
  else()
    target_compile_options(${target} PRIVATE -include testing/TestPaths.h $<$<CONFIG:Debug>:-Og>)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/in_test_home.sh)
endfunction()

# velmo_links_to(<out> <library> <targets>...): whether any of the targets links the library, itself
# or through the libraries it links (the lower folders' targets exist by the time a folder asks).
function(velmo_links_to out library)
  set(queue ${ARGN})
  set(seen)
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue item)
    if(item STREQUAL library)
      set(found TRUE)
      break()
    endif()
    # Imported targets (Qt6::Core, PkgConfig::...) and plain libraries lead to no project library.
    if(item IN_LIST seen OR NOT TARGET ${item} OR item MATCHES "::")
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# CTest slots of a test entry that keeps a processor busy: ./build.sh runs CTest with this many slots
# a core, and the suites on the list of those that mostly wait (tools/waiting-tests.txt, written by
# tools/test_cost.py from a run's processor times) take one slot. So the busy entries run one a core
# and the waiting ones beside them, and the test phase's wall time follows its processor time.
set(VELMO_TEST_PROCESSORS 2)

# velmo_tests(<name> [UNITY] [EACH] [BATCH <factor>] [DEPS ...] [LABELS ...] [EXCLUDE <file names>...]
#             [ALONE <filter patterns>...])
# One GoogleTest binary <name> from tests/*.cpp of the current folder (less the EXCLUDE files, which
# build a binary of their own), registered with CTest: one entry per test suite
# (tools/ctest_suites.py), each run with settings and data folders of its own (tools/in_test_home.sh),
# or with EACH one per test, for binaries whose tests each take a good part of a minute (two suites of
# them side by side finish sooner than one run through). UNITY: its files are
# compiled VELMO_UNITY_TEST_BATCH at a time (VELMO_UNITY), or <factor> times that many with BATCH,
# in the ninja pool velmo_test_batches; their names at file scope differ from each other's.
function(velmo_tests name)
  if(NOT VELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNITY;EACH" "BATCH" "DEPS;LABELS;EXCLUDE;ALONE" ${ARGN})
  file(GLOB srcs ${VELMO_GLOB_DEPENDS} ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/tests/${excluded})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # The probe skin is installed as the source of the skin model's pictures and sounds: a binary that
  # does not link the model (the platform, runtime, netutils and services tests) has nothing that
  # would read it, and would link the model and Qt Gui for it alone.
  velmo_links_to(skinned velmo_model ${ARG_DEPS})
  set(skin)
  if(skinned)
    set(skin velmo_probe_skin)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmo_testing ${skin} GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  velmo_test_code(${name})
  # A test binary's files share most of what they parse (GoogleTest, Qt, the folder's own headers):
  # compiled in batches, each batch parses and instantiates them once.
  list(LENGTH srcs count)
  set(batch ${VELMO_UNITY_TEST_BATCH})
  if(ARG_BATCH)
    math(EXPR batch "${VELMO_UNITY_TEST_BATCH} * ${ARG_BATCH}")
  endif()
  if(VELMO_UNITY AND ARG_UNITY AND count GREATER 2)
    velmo_unity(${name} ${batch} ${srcs})
    set_property(TARGET ${name} PROPERTY JOB_POOL_COMPILE velmo_test_batches)
    math(EXPR count "(${count} + ${batch} - 1) / ${batch}")
  endif()
  velmo_pch(${name} tests ${count})
  # One label per test (a list would not survive test discovery): the binary's name, with "-tsan"
  # appended for binaries that also run under ThreadSanitizer, so that -L matches either.
  set(label ${name})
  if("tsan" IN_LIST ARG_LABELS)
    set(label "${name}-tsan")
    add_dependencies(tsan_tests ${name})
  endif()
  # Disabled tests are helpers that other tests start in a child process; CTest need not list them.
  # The ALONE suites (GoogleTest filter patterns) drive whole desktops of clients against a service
  # and are run with no other test beside them: among a full parallel run their clients' windows and
  # X servers did not keep up.
  set(filter "-*.DISABLED_*")
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    string(APPEND filter ":${alone}")
  endif()
  # Each entry writes GoogleTest's results into test-results/<name>/ here, from which ./build.sh
  # counts the tests passed, failed and skipped (tools/ctest_suites.py count).
  # Entries take VELMO_TEST_PROCESSORS of CTest's slots, those of the suites that mostly wait one
  # (tools/ctest_suites.py). A fresh tree's CTest starts the entries longest first by the table
  # ./build.sh gives it (tools/test-costs/); a discovered parameterised test's name cannot stand
  # there, so COST orders these: each of a binary of long tests early, those run alone first of all.
  if(ARG_EACH)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                         XML_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/test-results/${name}
                         PROPERTIES LABELS "${label}" TIMEOUT 300 PROCESSORS ${VELMO_TEST_PROCESSORS} COST 30)
  else()
    set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${suites_file}
      COMMAND ${VELMO_PYTHON} ${CMAKE_SOURCE_DIR}/tools/ctest_suites.py --exe $<TARGET_FILE:${name}>
              --target ${name} --filter=${filter} --out ${suites_file} --label ${label}
              --workdir ${CMAKE_CURRENT_BINARY_DIR} --timeout 300
              --home-wrapper ${CMAKE_SOURCE_DIR}/tools/in_test_home.sh
              --waiting ${CMAKE_SOURCE_DIR}/tools/waiting-tests.txt --processors ${VELMO_TEST_PROCESSORS}
      VERBATIM)
    # A changed list of the suites that wait links the binary again, which writes its entries anew.
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/tools/waiting-tests.txt)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
    file(WRITE ${include_file} "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\n"
                               "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
  if(ARG_ALONE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}:-*.DISABLED_*"
                         XML_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/test-results/${name}
                         PROPERTIES LABELS "${label}" TIMEOUT 300 RUN_SERIAL TRUE PROCESSORS ${VELMO_TEST_PROCESSORS}
                                    COST 10000)
  endif()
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

# velmo_fuzz(<name> [DEPS <targets/libs>...])
# One libFuzzer target over fuzz/<name>.cpp (which defines LLVMFuzzerTestOneInput) with its kept
# corpus in fuzz/corpus/<name>/. In the fuzz tree (-DVELMO_FUZZ=ON, clang) it is the fuzzer
# fuzz_<name>; in a test tree the same source, linked with a driver that feeds it every kept corpus
# file once, is the CTest test fuzz.<name>, so a mended crash stays mended under the test build's
# sanitizers.
function(velmo_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "velmo_fuzz(${name}): ${src} is missing")
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "velmo_fuzz(${name}): keep at least one seed in ${corpus}/")
  endif()
  if(VELMO_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS} Threads::Threads)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    velmo_test_code(fuzz_${name})
    add_dependencies(fuzz_all fuzz_${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name}\n")
  elseif(VELMO_TESTS)
    add_executable(fuzz_${name}_replay ${src})
    target_link_libraries(fuzz_${name}_replay PRIVATE velmo_fuzz_replay ${ARG_DEPS} Threads::Threads)
    # mold (1.10) takes in far more of the libraries' archive members than the target's entry point
    # reaches (a parser's replay linked like the whole program, 300 MB with the sanitizers); lld takes
    # only those, a tenth of that and less.
    if(VELMO_LINKER_lld)
      target_link_options(fuzz_${name}_replay PRIVATE -fuse-ld=lld)
    endif()
    velmo_test_code(fuzz_${name}_replay)
    add_test(NAME fuzz.${name} COMMAND fuzz_${name}_replay ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300 PROCESSORS ${VELMO_TEST_PROCESSORS})
  endif()
endfunction()
