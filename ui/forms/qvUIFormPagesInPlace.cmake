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
set(count 0)

# Every "<holder>-><call>(<page>)" whose holder is a <class> and whose page uic made without a
# parent: the page is made with <parent> instead, where "@" stands for the holder's name.
# Statements are matched without their ";" (CMake lists use it as separator).
function(make_in_place call class parent)
  string(REGEX MATCHALL "[A-Za-z_0-9]+->${call}\\([A-Za-z_0-9]+\\)" handovers "${text}")
  foreach(handover IN LISTS handovers)
    string(REGEX REPLACE "^([A-Za-z_0-9]+)->.*$" "\\1" holder "${handover}")
    string(REGEX REPLACE "^.*\\(([A-Za-z_0-9]+)\\)$" "\\1" page "${handover}")
    string(FIND "${text}" "${class} *${holder};" declared)
    string(FIND "${text}" "${page} = new QWidget();" made)
    if(declared GREATER -1 AND made GREATER -1)
      string(REPLACE "@" "${holder}" made_with "${parent}")
      string(REPLACE "${page} = new QWidget();" "${page} = new QWidget(${made_with});" text "${text}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(text "${text}" PARENT_SCOPE)
  set(count ${count} PARENT_SCOPE)
endfunction()

make_in_place(addWidget QStackedWidget "@")
make_in_place(setWidget QScrollArea "@->viewport()")
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no stacked page found; has uic's output changed?")
endif()
file(WRITE "${OUT}" "${text}")
