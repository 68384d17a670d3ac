# The seam between the neutral code and a backend, checked when the build is configured.
#
# A file is a backend's when its name starts with one of the backend prefixes and a dot (`gtk.app.cpp`,
# `glib.main_context.hpp`); every other file is neutral, and a neutral file may include no header of a
# toolkit, web engine, bus, window system or service library, and no backend file. That keeps another
# backend a matter of new files.
#
# korvo_check_neutral(<folder or file>... [EXCEPT <file>...]): checks the files, and every C++ file under
# the folders, recursively (paths relative to the calling CMakeLists.txt), but the files named after
# EXCEPT. Also runs alone, over folders of any tree, for trying the rule by hand:
#   cmake -DKORVO_NEUTRAL_FOLDERS="a;b" [-DKORVO_NEUTRAL_EXCEPT="a/c.cpp"] -P cmake/Neutrality.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The prefixes that name a backend file: what a file drives (toolkit, engine, window system, bus) or the
# system it needs. The ones a macOS backend would use are here already, so that adding it edits nothing.
set(KORVO_BACKEND_PREFIXES gtk wkg glib linux posix x11 xdg dbus macos cocoa wkw)
# The first part of the include paths of the libraries and frameworks only a backend may use.
set(KORVO_BACKEND_INCLUDE_ROOTS
  gtk gtkmm gdk gdkmm gdk-pixbuf gdkx glib glibmm glib-object gio giomm gobject gmodule webkit2 webkitdom
  JavaScriptCore jsc libsoup pango cairo atk X11 xcb dbus plist systemd libnotify spdlog/sinks/systemd_sink
  Cocoa AppKit Foundation CoreFoundation CoreServices WebKit UserNotifications Security objc os)

# The one reason a line is refused, or nothing when the include is allowed.
function(korvo_neutral_include_problem line out)
  set(${out} "" PARENT_SCOPE)
  if(NOT line MATCHES "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"]([^>\"]+)[>\"]")
    return()
  endif()
  set(included "${CMAKE_MATCH_2}")
  foreach(root ${KORVO_BACKEND_INCLUDE_ROOTS})
    string(REGEX REPLACE "([.+-])" "\\\\\\1" pattern "${root}")
    if(included MATCHES "^${pattern}([/.-]|$)")
      set(${out} "a backend library's header" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(JOIN KORVO_BACKEND_PREFIXES "|" prefixes)
  if(included MATCHES "(^|/)(${prefixes})\\.[^/]+$")
    set(${out} "a backend file" PARENT_SCOPE)
  endif()
endfunction()

function(korvo_check_neutral)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  list(TRANSFORM ARG_EXCEPT PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  list(JOIN KORVO_BACKEND_PREFIXES "|" prefixes)
  foreach(folder ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(folder "${folder}" ABSOLUTE)
    if(IS_DIRECTORY "${folder}")
      file(GLOB_RECURSE files "${folder}/*.cpp" "${folder}/*.hpp" "${folder}/*.h" "${folder}/*.cc" "${folder}/*.mm")
    elseif(EXISTS "${folder}")
      set(files "${folder}")
    else()
      message(FATAL_ERROR "The neutrality check was given `${folder}`, which is not there")
    endif()
    foreach(file ${files})
      get_filename_component(name "${file}" NAME)
      if(name MATCHES "^(${prefixes})\\." OR file IN_LIST ARG_EXCEPT)
        continue()
      endif()
      file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*(include|import)")
      foreach(line ${lines})
        korvo_neutral_include_problem("${line}" problem)
        if(problem)
          message(FATAL_ERROR "${file} is a neutral file (its name has no backend prefix: "
                              "${KORVO_BACKEND_PREFIXES}), but it includes ${problem}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korvo_check_neutral(${KORVO_NEUTRAL_FOLDERS} EXCEPT ${KORVO_NEUTRAL_EXCEPT})
endif()
