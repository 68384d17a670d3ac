cmake_minimum_required(VERSION 3.25)
# Each case is one file in a folder of its own, run through the check as the configure step runs it:
# <file name>|<include line>|<refused or allowed>.
set(cases
  "window.cpp|#include <gtk/gtk.h>|refused"
  "window.hpp|#include <gdk/gdkx.h>|refused"
  "view.cpp|#include <webkit2/webkit2.h>|refused"
  "loop.cpp|#include <glib.h>|refused"
  "object.cpp|#include <glib-object.h>|refused"
  "bus.cpp|#include <gio/gio.h>|refused"
  "bus2.cpp|  #  include <dbus/dbus.h>|refused"
  "place.cpp|#include <X11/Xlib.h>|refused"
  "bundle.cpp|#include <plist/plist.h>|refused"
  "log.cpp|#include <systemd/sd-journal.h>|refused"
  "log2.cpp|#include <spdlog/sinks/systemd_sink.h>|refused"
  "app.cpp|#include \"gtk.internal.hpp\"|refused"
  "bridge.cpp|#include \"../wkg.bridge.hpp\"|refused"
  "context.cpp|#include \"platform/glib.main_context.hpp\"|refused"
  "entry.cpp|#include \"platform/xdg.desktop_entry.hpp\"|refused"
  "center.hpp|#include \"dbus.center.hpp\"|refused"
  "files.cpp|#include \"linux.files.hpp\"|refused"
  "write.cpp|#include \"posix.atomic_write.hpp\"|refused"
  "window2.cpp|#include \"x11.process_window.hpp\"|refused"
  "stat.cpp|#include <sys/stat.h>|allowed"
  "log3.cpp|#include <spdlog/spdlog.h>|allowed"
  "files2.cpp|#include \"platform/files.hpp\"|allowed"
  "name.cpp|#include \"gtkish.hpp\"|allowed"
  "comment.cpp|// #include <gtk/gtk.h> would not do here|allowed"
  "gtk.window.cpp|#include <gtk/gtk.h>|allowed"
  "wkg.view.hpp|#include <webkit2/webkit2.h>|allowed"
  "linux.journal.cpp|#include <systemd/sd-journal.h>|allowed"
  "cocoa.app.mm|#import <Cocoa/Cocoa.h>|allowed"
  "app.mm|#import <Cocoa/Cocoa.h>|refused"
  "view.hpp|#include <WebKit/WebKit.h>|refused"
  "xdg.base_folders.cpp|#include \"platform/glib.main_context.hpp\"|allowed")

file(REMOVE_RECURSE ${WORK})
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  math(EXPR index "${index} + 1")
  set(folder ${WORK}/${index}/sub)
  file(WRITE ${folder}/${name} "${line}\nint x;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DKORVO_NEUTRAL_FOLDERS=${WORK}/${index} -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(outcome allowed)
  else()
    set(outcome refused)
    # A refusal names the file and the line, so that whoever reads it knows what to move.
    string(REPLACE "\n" " " flat "${output}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(NOT flat MATCHES "${name} is a neutral file")
      string(APPEND failures "\n  ${name}: the refusal does not name the file: ${output}")
    endif()
  endif()
  if(NOT outcome STREQUAL expected)
    string(APPEND failures "\n  ${name} with `${line}`: ${outcome}, expected ${expected} ${output}")
  endif()
endforeach()

# A file named after EXCEPT is left out, and only that one.
file(WRITE ${WORK}/except/old_center.cpp "#include <gio/gio.h>\n")
file(WRITE ${WORK}/except/new_center.cpp "#include <gio/gio.h>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DKORVO_NEUTRAL_FOLDERS=${WORK}/except
                        -DKORVO_NEUTRAL_EXCEPT=${WORK}/except/old_center.cpp -P ${CHECK}
                RESULT_VARIABLE status ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "new_center.cpp" OR output MATCHES "old_center.cpp")
  string(APPEND failures "\n  EXCEPT: status ${status}: ${output}")
endif()

if(failures)
  message(FATAL_ERROR "The neutrality check went wrong:${failures}")
endif()
message(STATUS "all ${index} cases and the exception as expected")
