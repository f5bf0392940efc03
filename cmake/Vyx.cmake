# Helpers to declare the project's deliverables and their tests.
#
#   vyx_module(<name> SOURCES ... [LIBS ...] [RESOURCES <script.rc>])
#     A deliverable module: a shared object named <name>.so (no lib prefix)
#     in the build's modules folder, linked with the Win32 stand-in.
#
#   vyx_resources(<target> <script.rc>)
#     Compiles a resource script into C++ that registers the resources with
#     the module that <target> builds (tools/rescomp.py).
#
#   vyx_tests(<name> SOURCES ... [LIBS ...] [MODULES ...] [LOCK <resource>]
#             [ALONE <patterns>] [BATCHES <n>])
#     A GoogleTest executable, its tests registered with ctest. MODULES are
#     targets the tests load at run time; they are built first. Its tests
#     also run all in one process first (the ctest entry batch:<name>), and
#     the entries of those that passed there pass without a process of their
#     own (cmake/testenv.c); the batch's entry fails when a test in it fails,
#     naming it with the order's seed. ALONE: the tests that stay out of that process
#     and run each in its own only, as gtest filter patterns joined by ':'
#     ("*": no batch at all); a comment beside it says why (for example a
#     setting read once per process). BATCHES: the batch is split in n
#     processes that run at the same time (entries batch:<name>.0 to .n-1),
#     for a program whose one batch would hold the end of the run.

function(vyx_resources target script)
  get_filename_component(abs ${script} ABSOLUTE)
  get_filename_component(base ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}_res.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/rescomp.py
            --module ${target} --out ${out} --depfile ${out}.d ${abs}
    DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/tools/rescomp.py
    DEPFILE ${out}.d
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Compiling resources ${script} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(vyx_module name)
  cmake_parse_arguments(M "" "RESOURCES" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${VYX_MODULE_DIR})
  target_link_libraries(${name} PRIVATE win32 ${M_LIBS})
  if(M_RESOURCES)
    vyx_resources(${name} ${M_RESOURCES})
  endif()
endfunction()

function(vyx_tests name)
  # A build without the tests (VYX_TESTS off) declares none.
  if(NOT VYX_TESTS)
    return()
  endif()
  # LOCK names a resource the program's tests share (started drivers with
  # their process-wide state in the test folder): they then run one at a time.
  # PCH names the precompiled header the program compiles with (one made by
  # vyx_test_pch; vyxtestpch when not given).
  cmake_parse_arguments(T "" "LOCK;ALONE;BATCHES;PCH" "SOURCES;LIBS;MODULES" ${ARGN})
  if(NOT T_PCH)
    set(T_PCH vyxtestpch)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(TARGET ${name} PROPERTY VYX_TEST_PROGRAM ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  target_precompile_headers(${name} REUSE_FROM ${T_PCH})
  if(T_MODULES)
    add_dependencies(${name} ${T_MODULES})
  endif()
  # ctest's limits of a batch entry and of a test's entry; ThreadSanitizer
  # runs the tests several times slower (scripts/test --tsan gives the
  # launcher's batch limit, VYX_BATCH_SECONDS, the same room).
  set(batchLimit 1500)
  set(testLimit 300)
  if(VYX_TSAN)
    set(batchLimit 4000)
    set(testLimit 900)
  endif()
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  # Each test runs in a fresh test folder of its own (cmake/testenv.c sets
  # the variables that lead there), never the user's, and a modal dialog that
  # nobody attends fails after 120 s instead of hanging. The variables reach
  # the tests through this launcher because gtest_discover_tests (PRE_TEST)
  # splits an ENVIRONMENT list into separate arguments, so that only its
  # first variable would ever be set.
  add_dependencies(${name} vyxtestenv)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_BINARY_DIR}/bin/vyxtestenv ${CMAKE_BINARY_DIR}/testroot/${name} ${VYX_MODULE_DIR})
  # The batch starts among the first (COST), its tests' entries after it.
  set(batch)
  if(NOT T_ALONE STREQUAL "*")
    set(filter)
    if(T_ALONE)
      set(filter --gtest_filter=-${T_ALONE})
    endif()
    if(NOT T_BATCHES OR T_BATCHES EQUAL 1)
      add_test(NAME batch:${name}
               COMMAND vyxtestenv --batch ${CMAKE_BINARY_DIR}/testroot/${name} ${VYX_MODULE_DIR}
                       $<TARGET_FILE:${name}> ${filter})
      set_tests_properties(batch:${name} PROPERTIES TIMEOUT ${batchLimit} COST 1000 ${lock})
    else()
      set(parts)
      math(EXPR last "${T_BATCHES} - 1")
      foreach(part RANGE ${last})
        add_test(NAME batch:${name}.${part}
                 COMMAND vyxtestenv --batch=${part}/${T_BATCHES} ${CMAKE_BINARY_DIR}/testroot/${name}
                         ${VYX_MODULE_DIR} $<TARGET_FILE:${name}> ${filter})
        list(APPEND parts batch:${name}.${part})
      endforeach()
      set_tests_properties(${parts} PROPERTIES TIMEOUT ${batchLimit} COST 1000 ${lock})
      # The tests' entries wait for every part through one entry that does
      # nothing else: gtest_discover_tests would split a list of them.
      add_test(NAME batch:${name} COMMAND ${CMAKE_COMMAND} -E true)
      set_tests_properties(batch:${name} PROPERTIES DEPENDS "${parts}")
    endif()
    set(batch DEPENDS batch:${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${testLimit}
      ${lock}
      ${batch})
endfunction()

# The test programs' own files in the sanitizer build: AddressSanitizer and
# UndefinedBehaviorSanitizer as everywhere, without UBSan's pointer checks
# null, alignment and pointer-overflow (VYX_TEST_SAN_OFF). These checks are
# most of the instrumentation of the large test bodies (each pointer use, each
# EXPECT's operands) and about a quarter of their compile time, and they catch
# little there: AddressSanitizer still reports a null dereference as a SEGV
# with its stack, a misaligned access is no fault on x86-64, and the code that
# handles the pointers under test is product code. Product code keeps every
# check: the libraries and modules are targets of their own, and a product
# file that a test program compiles itself (a driver's entry.cpp, say) gets
# the checks back as options of its own, which keep it out of the program's
# unity batches. A test program's own file is one under a "tests" or "fuzz"
# folder (source or build tree); vyx_tests and the fuzz replays mark their
# targets (VYX_TEST_PROGRAM), vyx_test_checks() sets the options once every
# target is declared.
#
# The same files compile without AddressSanitizer's use-after-scope poisoning
# (VYX_TEST_NO_SCOPE): every block of a test body with a temporary or a local
# of its own (each EXPECT's operands, each std::string) poisons and unpoisons
# its variables, which is a third of the compile time of a large test file
# (drvcore_tests: 68 s against 45 s) and most of its code. What stays: the
# redzones around every stack and global object of the test files, so product
# code that overruns a test's buffer is still caught, and every check of the
# product code, whose own frames keep the poisoning.
set(VYX_TEST_SAN_OFF null,alignment,pointer-overflow)
set(VYX_TEST_NO_SCOPE -fno-sanitize-address-use-after-scope)

# The C and C++ files a target compiles, as absolute paths (generator
# expressions left out): what the unity and sanitizer rules look at.
function(vyx_code_files target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(paths)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx|c)$" OR src MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND paths ${path})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()


function(vyx_test_checks dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(test ${target} VYX_TEST_PROGRAM)
    if(NOT test)
      continue()
    endif()
    target_compile_options(${target} PRIVATE -fno-sanitize=${VYX_TEST_SAN_OFF} ${VYX_TEST_NO_SCOPE})
    vyx_code_files(${target} paths)
    set(product)
    foreach(path IN LISTS paths)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
      if(generated)
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_BINARY_DIR} OUTPUT_VARIABLE rel)
      else()
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
      endif()
      # cmake/: the sanitizers' default options (sanitizer_defaults.c), no code.
      if(NOT rel MATCHES "(^|/)(tests|fuzz)/" AND NOT rel MATCHES "^cmake/")
        list(APPEND product ${path})
      endif()
    endforeach()
    if(product)
      set_source_files_properties(${product} TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "-fsanitize=${VYX_TEST_SAN_OFF};-fsanitize-address-use-after-scope")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vyx_test_checks(${sub})
  endforeach()
endfunction()

find_package(Threads REQUIRED)

# The headers nearly every test file includes, the test framework's and the
# standard library's, parsed once for all test programs: each test program
# compiles with the precompiled header of vyxtestpch (vyx_tests, REUSE_FROM)
# instead of parsing them again in each of its batches. The framework's
# header alone costs about three CPU-seconds a translation unit in the
# sanitizer build, and the test programs compile in some three hundred.
# vyxtestpch is a test program itself (VYX_TEST_PROGRAM), so that it gets the
# options every test program gets and its header is valid for them; GCC
# checks that when it loads the header (-Winvalid-pch) and parses the headers
# as usual where it is not (a product file a test program compiles with
# options of its own). The compiler cache needs the sloppiness scripts/test
# sets (pch_defines, time_macros, include_file_mtime, include_file_ctime) to
# cache a file that uses a precompiled header; the header's own bytes, which
# differ from build to build, are part of each such file's key.
#
# vyx_test_pch(<name> [HEADERS <project header>...] [LIBS <library>...]) makes
# another such header: vyxtestpch's headers and the given ones of the project
# (found through LIBS), for the test programs of a part whose own large
# header nearly every one of their files includes (vyx_tests PCH <name>).
set(VYX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VYX_TEST_PCH_HEADERS
  gtest/gtest.h algorithm atomic chrono cstdint cstdio cstdlib cstring filesystem fstream
  functional map memory mutex optional set sstream string thread utility vector)
function(vyx_test_pch name)
  if(NOT VYX_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${VYX_CMAKE_DIR}/testpch.cpp)
  set_property(TARGET ${name} PROPERTY VYX_TEST_PROGRAM ON)
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  foreach(header IN LISTS VYX_TEST_PCH_HEADERS P_HEADERS)
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
endfunction()
vyx_test_pch(vyxtestpch)

# The launcher of every test (vyx_tests). It runs once per test, so it is
# built plain: no sanitizer's start-up and exit check to pay each time.
add_executable(vyxtestenv ${CMAKE_CURRENT_LIST_DIR}/testenv.c)
set_target_properties(vyxtestenv PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra;-O2"
  LINK_OPTIONS ""
  UNITY_BUILD OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
