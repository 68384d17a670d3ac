# The parts of the tree that are the Linux backend's alone: the benchmarks of the GTK and WebKitGTK shell,
# and the test suites that drive the backend itself (real GTK windows under Xvfb, the session bus, X11, the
# web extension).
add_subdirectory(bench)
foreach(area support platform shell update app notifications hardening docs release e2e)
  add_subdirectory(tests/${area})
endforeach()
