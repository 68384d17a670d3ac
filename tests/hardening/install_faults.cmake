# Installation under faults: SIGKILL at every file-system system call of a real installation, a full
# volume, a file system that refuses the atomic exchange, and symbolic links at the
# install location. Uses the installation helper and the fixtures of tests/update.
add_executable(korvo_hardening_install_tests ${CMAKE_CURRENT_LIST_DIR}/install_faults_test.cpp)
target_compile_definitions(korvo_hardening_install_tests PRIVATE
  KORVO_INSTALL_HELPER="$<TARGET_FILE:korvo_install_helper>")
target_link_libraries(korvo_hardening_install_tests PRIVATE korvo_update_test_support GTest::gtest_main)
add_dependencies(korvo_hardening_install_tests korvo_install_helper)
gtest_discover_tests(korvo_hardening_install_tests TEST_PREFIX "hardening." DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS hardening TIMEOUT 1800)
korvo_test_labels(LABELS "hardening;unit"
  TESTS hardening.InstallFaults.AFullVolumeChangesNothing
        hardening.InstallFaults.WhereTheExchangeIsRefusedTheTwoStepMoveInstalls
        hardening.InstallFaults.ASymbolicLinkAtTheInstallLocationIsRefused)
# Neither the display, nor a port, nor the bus: a whole-suite run runs it beside the other tests.
korvo_test_labels(LABELS "hardening;slow;beside"
  TESTS hardening.InstallFaults.KilledAtEveryFileSystemCallLeavesALaunchableBundle)
