# Installs the build into a fresh prefix and runs what was installed there:
# cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P InstallTest.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

foreach(f bin/npkalto bin/npkalto-camserver bin/npkalto-rec lib/libnpkalto.so
    share/man/man1/npkalto.1 share/man/man1/npkalto-ctl.1 share/man/man1/npkalto-camserver.1
    share/man/man1/npkalto-rec.1 share/applications/npkalto.desktop share/doc/NPKalto/examples/demo.html)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()

# The installed programs find the installed library, not the build's.
file(READ_ELF ${PREFIX}/bin/npkalto RUNPATH runpath RPATH rpath)
if(NOT "${runpath}${rpath}" STREQUAL "$ORIGIN/../lib")
  message(FATAL_ERROR "bin/npkalto looks for its library in '${runpath}${rpath}'")
endif()
execute_process(COMMAND ldd ${PREFIX}/bin/npkalto OUTPUT_VARIABLE libs)
string(REGEX MATCH "libnpkalto.so => [^ ]+" found "${libs}")
if(NOT found STREQUAL "libnpkalto.so => ${PREFIX}/bin/../lib/libnpkalto.so")
  message(FATAL_ERROR "bin/npkalto loads '${found}'")
endif()

set(ENV{QT_QPA_PLATFORM} offscreen)
unset(ENV{LD_LIBRARY_PATH})
foreach(run "npkalto|npkalto" "npkalto|npkalto ctl|ctl" "npkalto-camserver|npkalto-camserver"
    "npkalto-rec|npkalto-rec")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 program)
  list(GET run 1 name)
  set(args)
  list(LENGTH run fields)
  if(fields GREATER 2)
    list(GET run 2 args)
  endif()
  execute_process(COMMAND ${PREFIX}/bin/${program} ${args} --version
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "${program} ${args} --version: status ${status}, '${out}' ${err}")
  endif()
endforeach()

# A control made by the installed library.
execute_process(COMMAND ${PREFIX}/bin/npkalto --param URL= --dump-state
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "\"Error - no URL in Embed tag\"")
  message(FATAL_ERROR "the installed viewer did not load a control: status ${status} ${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
