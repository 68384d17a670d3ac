# The system's log on Linux: the systemd journal, written through sd-journal.
pkg_check_modules(COMMON_JOURNAL REQUIRED IMPORTED_TARGET libsystemd)
set(common_backend_sources src/linux.journal.cpp)
set(common_backend_libraries PkgConfig::COMMON_JOURNAL)
