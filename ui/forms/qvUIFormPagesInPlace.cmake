# Builds the pages of a form's stacked widgets and the contents of its scroll areas in place:
# `cmake -DIN=<uic output> -DOUT=<header> -P qvUIFormPagesInPlace.cmake`.
#
# uic makes every page of a QStackedWidget without a parent ("page = new QWidget();"), fills it,
# and only then hands it to its stack ("stack->addWidget(page);"); the same for a scroll area's
# contents ("area->setWidget(contents);"). In a window with style sheets, that hand-over
# reparents the finished page, and reparenting restyles the page and every widget on it (nested
# stacks several times over): most of the main window's construction time. This step gives each
# such page its final parent when it is made (the stack; the scroll area's viewport), so the
# hand-over reparents nothing. The widget tree, the page order and every property stay what uic
# wrote.
file(READ "${IN}" text)
# Statements are matched without their ";" (CMake lists use it as separator).
string(REGEX MATCHALL "[A-Za-z_0-9]+->addWidget\\([A-Za-z_0-9]+\\)" additions "${text}")
set(count 0)
foreach(addition IN LISTS additions)
  string(REGEX REPLACE "^([A-Za-z_0-9]+)->addWidget\\(([A-Za-z_0-9]+)\\)$" "\\1" stack "${addition}")
  string(REGEX REPLACE "^([A-Za-z_0-9]+)->addWidget\\(([A-Za-z_0-9]+)\\)$" "\\2" page "${addition}")
  # Only pages of stacked widgets; layouts' widgets are made with their parent already.
  string(FIND "${text}" "QStackedWidget *${stack};" declared)
  string(FIND "${text}" "${page} = new QWidget();" made)
  if(declared GREATER -1 AND made GREATER -1)
    string(REPLACE "${page} = new QWidget();" "${page} = new QWidget(${stack});" text "${text}")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
string(REGEX MATCHALL "[A-Za-z_0-9]+->setWidget\\([A-Za-z_0-9]+\\)" additions "${text}")
foreach(addition IN LISTS additions)
  string(REGEX REPLACE "^([A-Za-z_0-9]+)->setWidget\\(([A-Za-z_0-9]+)\\)$" "\\1" area "${addition}")
  string(REGEX REPLACE "^([A-Za-z_0-9]+)->setWidget\\(([A-Za-z_0-9]+)\\)$" "\\2" contents "${addition}")
  string(FIND "${text}" "QScrollArea *${area};" declared)
  string(FIND "${text}" "${contents} = new QWidget();" made)
  if(declared GREATER -1 AND made GREATER -1)
    string(REPLACE "${contents} = new QWidget();" "${contents} = new QWidget(${area}->viewport());" text "${text}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no stacked page found; has uic's output changed?")
endif()
file(WRITE "${OUT}" "${text}")
