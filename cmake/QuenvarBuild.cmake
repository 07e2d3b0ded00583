# Build helpers shared by every component, test and benchmark.
#
#   qv_component(<name> [DEPS ...])
#       The component library of the current folder: every .cpp file of the folder (new
#       files join without editing the list). A static library whose folder is on its users'
#       include path; headers are included by file name ("qvIPCSession.h"), which is unique
#       because file names carry the namespace code. A folder with no .cpp yet gives a
#       header-only (interface) library.
#   qv_library(<name> SOURCES ... [DEPS ...])
#       The same with an explicit source list.
#   qv_test(<name> SOURCES ... [DEPS ...] [PRIVATE_NETWORK] [TIMEOUT s] [LABELS ...] [ARGS ...])
#       A GoogleTest program registered with CTest under <name> (run with ARGS). PRIVATE_NETWORK
#       runs the whole program in a network namespace of its own (loopback only), so fixed
#       ports such as 50505 can be bound by test programs running side by side.
#   qv_test_part(<program> <name> FILES <source>... [TIMEOUT s] [ENVIRONMENT ...])
#       The tests that the named source files of a qv_test program define, registered with CTest
#       as a test of their own under <name> (run side by side with the rest, in a process of its
#       own, with its own time limit and environment); the program's own CTest test runs the
#       tests of its other files. A part is made of files, not of suite names: the test main
#       picks the tests by the file GoogleTest records for each (--qv_test_files, see
#       tests/support/qvTESTRun.h), so a suite joins the part of the file it is written in, and
#       no name is typed a second time here. Each file must be a source of the program (checked
#       here) and define a test of it (checked by the main, which fails the part otherwise).
#   qv_test_asan_options(<test> <option>...)
#       In the address sanitizer build only: the test program, and every program it starts,
#       runs with these ASan options added to the build's own (for a program's parts too). For a
#       library fault this ASan cannot suppress by name; tests/sanitizers/leaks.supp names each
#       one and why.
#   qv_benchmark(<name> SOURCES ... [DEPS ...])
#       A Google Benchmark program; built, never run by CTest.

set(QV_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread' (TSan)")
# What the test programs of a sanitizer build run with: the library faults that are not ours
# are named, with the reason, in tests/sanitizers/ (one file a sanitizer), nothing else is.
set(QV_SANITIZER_ENVIRONMENT "")
set(qv_sanitizers ${CMAKE_SOURCE_DIR}/tests/sanitizers)
if(QV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(QV_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:print_suppressions=0")
  set(QV_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=${QV_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${qv_sanitizers}/leaks.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(QV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(QV_SANITIZER_ENVIRONMENT "TSAN_OPTIONS=suppressions=${qv_sanitizers}/races.supp:print_suppressions=0:halt_on_error=0")
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'address' or 'thread'")
endif()
# Runs a program of this build during the build itself (a generator such as the resource tool)
# with the same sanitizer environment; empty in a normal build.
set(QV_SANITIZER_RUN "")
if(QV_SANITIZER_ENVIRONMENT)
  set(QV_SANITIZER_RUN ${CMAKE_COMMAND} -E env ${QV_SANITIZER_ENVIRONMENT})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

function(qv_component name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    qv_library(${name} SOURCES ${sources} DEPS ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

function(qv_test name)
  cmake_parse_arguments(A "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;DEPS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE ${A_DEPS} qv_test_support qv_test_main)
  if(A_PRIVATE_NETWORK)
    target_sources(${name} PRIVATE ${QV_TEST_PRIVATE_NETWORK_SOURCE})
  endif()
  # The tests of the files its parts run are left out (known once every part is declared).
  set(parts_files $<TARGET_PROPERTY:${name},QV_TEST_PART_FILES>)
  add_test(NAME ${name} COMMAND ${name} ${A_ARGS} $<$<BOOL:${parts_files}>:--qv_test_files=-$<JOIN:${parts_files},:>>)
  qv_test_properties(${name} "${A_TIMEOUT}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# What every CTest test of a test program runs with: its time limit (300 s unless given), where
# the source and build trees are, the sanitizer's options.
function(qv_test_properties test timeout)
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QV_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};${QV_SANITIZER_ENVIRONMENT}")
endfunction()

function(qv_test_part program name)
  cmake_parse_arguments(A "" "TIMEOUT" "FILES;ENVIRONMENT" ${ARGN})
  if(NOT A_FILES)
    message(FATAL_ERROR "qv_test_part(${program} ${name}): no FILES")
  endif()
  get_target_property(sources ${program} SOURCES)
  set(files)
  foreach(file IN LISTS A_FILES)
    get_filename_component(file_name ${file} NAME)
    set(found FALSE)
    foreach(source IN LISTS sources)
      get_filename_component(source_name ${source} NAME)
      if(source_name STREQUAL file_name)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "qv_test_part(${program} ${name}): ${file} is not a source of ${program}")
    endif()
    list(APPEND files ${file_name})
  endforeach()
  list(JOIN files ":" joined)
  add_test(NAME ${name} COMMAND ${program} --qv_test_files=${joined})
  qv_test_properties(${name} "${A_TIMEOUT}")
  if(A_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${A_ENVIRONMENT})
  endif()
  set_property(TARGET ${program} APPEND PROPERTY QV_TEST_PART_FILES ${files})
  set_property(TARGET ${program} APPEND PROPERTY QV_TEST_PARTS ${name})
endfunction()

function(qv_test_asan_options name)
  if(QV_SANITIZE STREQUAL "address")
    list(JOIN ARGN ":" extra)
    set(tests ${name})
    if(TARGET ${name})
      get_property(parts TARGET ${name} PROPERTY QV_TEST_PARTS)
      list(APPEND tests ${parts})
    endif()
    foreach(test IN LISTS tests)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=${QV_ASAN_OPTIONS}:${extra}")
    endforeach()
  endif()
endfunction()

function(qv_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

#   qv_fuzzer(<name> SOURCES ... [ARCHIVED ...] [HEADERS ...] [INCLUDES ...] [LIBRARIES ...] [LINK ...])
#       A libFuzzer program tests/bin/<name>, compiled by clang with coverage, ASan and UBSan,
#       when clang and its libFuzzer runtime (Debian packages clang, libclang-rt-14-dev) are
#       there and this is not a sanitizer build; sets <name>_BUILT to TRUE or FALSE in the
#       caller. Every source compiles on its own (the build runs them side by side) and is
#       rebuilt when one of HEADERS changes; LIBRARIES are project libraries linked as the
#       project's compiler built them (no coverage), LINK the system libraries (-l...). ARCHIVED
#       sources compile like SOURCES but go into an archive, so only the objects the program
#       reaches are linked (whole libraries' source lists can be named without their other
#       dependencies).
#   qv_fuzzer_missing(<variable>)
#       Sets the variable to why this build makes no fuzz targets, or to "" when it makes them
#       (the test support compiles it in: a fuzz run skips for that reason alone).
function(qv_fuzzer_missing variable)
  set(${variable} "" PARENT_SCOPE)
  # The fuzzer brings clang's ASan runtime and links the project's libraries as built; a
  # sanitizer build's libraries carry GCC's runtime of their sanitizer, which it cannot take.
  if(NOT QV_SANITIZE STREQUAL "")
    set(${variable} "a sanitizer build (the fuzz targets bring the ASan of clang)" PARENT_SCOPE)
    return()
  endif()
  find_program(QV_CLANGXX NAMES clang++-14 clang++)
  if(NOT QV_CLANGXX)
    set(${variable} "no clang++ was found at configure time (Debian package clang)" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${QV_CLANGXX} -print-resource-dir
    OUTPUT_VARIABLE resources OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT EXISTS "${resources}/lib/linux/libclang_rt.fuzzer-x86_64.a")
    set(${variable} "the libFuzzer runtime of clang was not there at configure time (Debian package libclang-rt-14-dev)"
      PARENT_SCOPE)
  endif()
endfunction()

function(qv_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;ARCHIVED;HEADERS;INCLUDES;LIBRARIES;LINK" ${ARGN})
  set(${name}_BUILT FALSE PARENT_SCOPE)
  qv_fuzzer_missing(missing)
  if(missing)
    return()
  endif()
  set(program ${CMAKE_BINARY_DIR}/tests/bin/${name})
  set(flags -std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined -DBOOST_BIND_GLOBAL_PLACEHOLDERS -DBOOST_ALLOW_DEPRECATED_HEADERS)
  foreach(dir IN LISTS A_INCLUDES)
    list(APPEND flags -I${dir})
  endforeach()
  set(objects "")
  set(archived "")
  foreach(source IN LISTS A_SOURCES A_ARCHIVED)
    get_filename_component(base ${source} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${base}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
      COMMAND ${QV_CLANGXX} ${flags} -c ${source} -o ${object}
      DEPENDS ${source} ${A_HEADERS}
      COMMENT "Compiling ${base}.cpp for the libFuzzer target ${name} (clang)"
      VERBATIM)
    if(source IN_LIST A_ARCHIVED)
      list(APPEND archived ${object})
    else()
      list(APPEND objects ${object})
    endif()
  endforeach()
  set(library_files "")
  if(archived)
    set(archive ${CMAKE_CURRENT_BINARY_DIR}/fuzz/lib${name}.a)
    add_custom_command(OUTPUT ${archive}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
      COMMAND ${CMAKE_AR} rcs ${archive} ${archived}
      DEPENDS ${archived}
      VERBATIM)
    list(APPEND objects ${archive})
  endif()
  foreach(library IN LISTS A_LIBRARIES)
    list(APPEND library_files $<TARGET_FILE:${library}>)
  endforeach()
  add_custom_command(OUTPUT ${program}
    COMMAND ${QV_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects}
      -Wl,--start-group ${library_files} -Wl,--end-group -o ${program} ${A_LINK}
    DEPENDS ${objects} ${A_LIBRARIES}
    COMMENT "Linking the libFuzzer target ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${program})
  set(${name}_BUILT TRUE PARENT_SCOPE)
endfunction()
