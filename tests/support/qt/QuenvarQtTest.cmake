# Qt test support, included from tests/support/CMakeLists.txt.
#   qv_test_qt: helpers of the client's Qt tests (URL recorder, modal-dialog closer, TLS trust of
#               the HTTPS stand-in, widget pictures).
#   qv_qt_test(<name> SOURCES ... [DEPS ...] [XVFB] [TIMEOUT s] [LABELS ...])
#       A GoogleTest program with the Qt main: offscreen, or under a private X server (XVFB).
add_library(qv_test_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/qvTESTQt.cpp)
target_include_directories(qv_test_qt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qv_test_qt PUBLIC qv_test_support Qt5::Widgets Qt5::Network)
set_target_properties(qv_test_qt PROPERTIES AUTOMOC ON)

foreach(flavour qt xvfb)
  add_library(qv_test_${flavour}_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/qvTESTQtMain.cpp)
  target_link_libraries(qv_test_${flavour}_main PUBLIC qv_test_qt)
endforeach()
target_compile_definitions(qv_test_xvfb_main PRIVATE QV_TEST_XVFB)

function(qv_qt_test name)
  cmake_parse_arguments(A "XVFB" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(main qv_test_qt_main)
  if(A_XVFB)
    set(main qv_test_xvfb_main)
  endif()
  set(extra)
  if(A_TIMEOUT)
    list(APPEND extra TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_LABELS)
    list(APPEND extra LABELS ${A_LABELS})
  endif()
  # The client's tests link its web dialogs directly (ui/web): no module is looked for.
  if("qv_ui" IN_LIST A_DEPS AND TARGET qv_ui_web)
    list(APPEND A_DEPS qv_ui_web)
  endif()
  # The object main comes first, so the plain test main of qv_test is never pulled in.
  qv_test(${name} SOURCES ${A_SOURCES} DEPS ${main} qv_test_qt ${A_DEPS} ${extra})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()
