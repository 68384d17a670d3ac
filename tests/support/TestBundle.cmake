# korvo_test_bundle(<target> BUNDLE <Name.app> IDENTIFIER <id> NAME <bundle name> [BINARY_PLIST]
#                   [PROGRAMS <target>...])
# After each build, copies <target> into <Name.app>/Contents/MacOS in the current binary folder, beside
# an Info.plist that names it as the bundle's executable (a binary property list with BINARY_PLIST),
# and the other PROGRAMS beside it. Tests that need the bundle run the copy.
function(korvo_test_bundle target)
  cmake_parse_arguments(ARG "BINARY_PLIST" "BUNDLE;IDENTIFIER;NAME" "PROGRAMS" ${ARGN})
  set(contents ${CMAKE_CURRENT_BINARY_DIR}/${ARG_BUNDLE}/Contents)
  set(format "")
  if(ARG_BINARY_PLIST)
    set(format ", fmt=plistlib.FMT_BINARY")
  endif()
  set(programs "")
  foreach(program ${ARG_PROGRAMS})
    list(APPEND programs COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${program}>
         ${contents}/MacOS/$<TARGET_FILE_NAME:${program}>)
    add_dependencies(${target} ${program})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/MacOS
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${contents}/MacOS/${target}
    COMMAND python3 -c "import plistlib,sys; sys.stdout.buffer.write(plistlib.dumps({'CFBundleIdentifier': '${ARG_IDENTIFIER}', 'CFBundleName': '${ARG_NAME}', 'CFBundleExecutable': '${target}'}${format}))" > ${contents}/Info.plist
    ${programs}
    VERBATIM)
endfunction()
