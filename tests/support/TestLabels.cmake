# Every test carries one of the labels unit (no display, quick), gui (needs the display, a web view or
# the session bus's desktop services) or slow (takes more than about ten seconds), so that
# `scripts/test -L unit` runs in seconds. A slow test that needs neither the display, nor a fixed port,
# nor the bus may also carry beside: a whole-suite run of scripts/test runs those beside the others.
#
# korvo_test_labels(LABELS <labels> TESTS <name>...): the labels of single discovered test cases, for
# a case that is slow where the rest of its program is not, or for more than one label (discovery
# takes a single one). Applied when ctest reads the test list, after the discovery; a name that no
# longer exists makes ctest say so. Labels are only ever added to a case: one that must not carry the
# label its program's discovery gives is discovered apart (gtest_discover_tests with TEST_FILTER).
function(korvo_test_labels)
  cmake_parse_arguments(ARG "" "" "LABELS;TESTS" ${ARGN})
  get_property(count DIRECTORY PROPERTY KORVO_TEST_LABEL_FILES)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(DIRECTORY PROPERTY KORVO_TEST_LABEL_FILES ${count})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_labels_${count}.cmake)
  set(content "")
  foreach(name ${ARG_TESTS})
    string(APPEND content "set_tests_properties(\"${name}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n")
  endforeach()
  file(WRITE ${file} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
