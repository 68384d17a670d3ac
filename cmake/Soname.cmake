# korvo_soname(<variable> <library file>): the name the dynamic loader looks a shared library up by at run
# time (its DT_SONAME), read from the library the build would otherwise link. Code that opens a library
# when it first needs it is given this name, so that it opens the version its headers describe.
function(korvo_soname variable library)
  get_filename_component(file "${library}" REALPATH)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT dump MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\n]+)")
    message(FATAL_ERROR "Cannot read the soname of ${library} (${file}) with ${CMAKE_OBJDUMP}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
