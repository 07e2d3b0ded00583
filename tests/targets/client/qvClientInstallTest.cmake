# cmake -DBUILD=<build folder> -DPREFIX=<empty folder to install into> -P qvClientInstallTest.cmake
#
# Installs the client component into PREFIX and compares what is there with what the client
# opens: its program and web-dialog module, the tray tool it starts from its own folder, and
# the files it reads from <prefix> (map tiles, third-party notices, affiliate id). The CA
# bundles (root.pem, cacert.pem) are the deployment's and not installed.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component client --prefix ${PREFIX}
  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${code}):\n${output}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected
  affiliate.id
  bin/Pindock7
  bin/Pindock8
  bin/QuenvarVPN
  bin/libquenvar_webdialogs.so
  quenvar_off.mbtiles
  quenvar_on.mbtiles
  thirdparty.html)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "the client component installs\n  ${installed_lines}\nbut the client needs\n  ${expected_lines}")
endif()
foreach(program bin/QuenvarVPN bin/Pindock7 bin/Pindock8)
  execute_process(COMMAND test -x ${PREFIX}/${program} RESULT_VARIABLE not_executable)
  if(NOT not_executable EQUAL 0)
    message(FATAL_ERROR "${program} is installed without its execute bit")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "the client component installs every file the client needs")
