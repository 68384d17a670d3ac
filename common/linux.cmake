# The system's log on Linux: the systemd journal, written through sd-journal; libraries opened when first
# needed, through the dynamic loader.
pkg_check_modules(COMMON_JOURNAL REQUIRED IMPORTED_TARGET libsystemd)
set(common_backend_sources src/linux.journal.cpp src/posix.shared_library.cpp)
set(common_backend_libraries PkgConfig::COMMON_JOURNAL ${CMAKE_DL_LIBS})
