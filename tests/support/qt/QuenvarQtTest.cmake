# Qt test support, included from tests/support/CMakeLists.txt.
#   qv_test_qt: helpers of the client's Qt tests (URL recorder, modal-dialog closer, TLS trust of
#               the HTTPS stand-in, widget pictures).
#   qv_qt_test(<name> SOURCES ... [DEPS ...] [XVFB] [PRIVATE_NETWORK] [TIMEOUT s] [LABELS ...])
#       A GoogleTest program with the Qt main: offscreen, or under a private X server (XVFB: its
#       CTest test sets QV_TEST_XVFB=1, and so does a person running it by hand).
#       Its CTest test <name> runs every test of it but those of its parts.
#   qv_qt_test_part(<program> <name> FILES <source>... [XVFB [SCREEN <w>x<h>x<depth>]] [TIMEOUT s])
#       The tests the named source files of a qv_qt_test program define, as a CTest test of their
#       own (qv_test_part), under a private X server when XVFB (its screen 800x600x24 unless
#       SCREEN names another, for a test of what a screen of that size shows): one program can
#       hold a folder's offscreen tests, its tests of real clicks and its long end-to-end runs.
#       Where a test runs follows from the file it is written in: a test that needs an X server
#       lives in a file of an XVFB part, and asks for the server (QV_REQUIRE_X_SERVER, qvTESTQt.h),
#       so one written elsewhere skips, which fails it in CI (qvTESTSkipRule.h), instead of
#       passing offscreen.
add_library(qv_test_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/qvTESTQt.cpp)
target_include_directories(qv_test_qt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_test_qt PUBLIC qv_test_support Qt5::Widgets Qt5::Network)
set_target_properties(qv_test_qt PROPERTIES AUTOMOC ON)

add_library(qv_test_qt_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/qvTESTQtMain.cpp)
target_link_libraries(qv_test_qt_main PUBLIC qv_test_qt)

function(qv_qt_test name)
  cmake_parse_arguments(A "XVFB;PRIVATE_NETWORK" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(extra)
  if(A_TIMEOUT)
    list(APPEND extra TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_LABELS)
    list(APPEND extra LABELS ${A_LABELS})
  endif()
  if(A_PRIVATE_NETWORK)
    list(APPEND extra PRIVATE_NETWORK)
  endif()
  # The object main comes first, so the plain test main of qv_test is never pulled in.
  qv_test(${name} SOURCES ${A_SOURCES} DEPS qv_test_qt_main qv_test_qt ${A_DEPS} ${extra})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(A_XVFB)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT QV_TEST_XVFB=1)
  endif()
endfunction()

function(qv_qt_test_part program name)
  cmake_parse_arguments(A "XVFB" "TIMEOUT;SCREEN" "FILES" ${ARGN})
  set(environment)
  if(A_XVFB)
    set(environment ENVIRONMENT QV_TEST_XVFB=1)
    if(A_SCREEN)
      list(APPEND environment QV_TEST_XVFB_SCREEN=${A_SCREEN})
    endif()
  endif()
  qv_test_part(${program} ${name} FILES ${A_FILES} TIMEOUT "${A_TIMEOUT}" ${environment})
endfunction()
