# The parts of the tree that are the Linux backend's alone: the notification centre's own program (a
# per-user D-Bus service and a GTK settings window), the benchmarks of the GTK and WebKitGTK shell, and
# the test suites that drive the backend itself (real GTK windows under Xvfb, the session bus, X11, the
# web extension).
foreach(dir notification_center bench)
  add_subdirectory(${dir})
endforeach()
foreach(area support platform shell update app notifications hardening docs release e2e)
  add_subdirectory(tests/${area})
endforeach()
