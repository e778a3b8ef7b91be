# These tests click, focus and close real windows: another test's window would take their keyboard focus,
# so they run alone.
set(area_properties RUN_SERIAL TRUE)
# The modulator editors' end-to-end test renders the state it made through the headless host.
add_dependencies(editor_tests cantrel-host)
target_compile_definitions(editor_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
# What a closed menu uncovers is painted by the editor only where the display does not composite (a compositing
# server puts the pixels back itself), and a dialog must leave the desktop behind it visible there: those tests
# run again on a display of its own without compositing.
add_test(NAME UncoveredPaint.OnADisplayWithoutCompositing
         COMMAND env -u CANTREL_IN_DISPLAY CANTREL_NEED_PLAIN_DISPLAY=1 "CANTREL_XVFB_ARGS=-bs -extension Composite"
                 ${CMAKE_SOURCE_DIR}/scripts/with-display.sh $<TARGET_FILE:editor_tests> --gtest_filter=UncoveredPaint.*:DialogOnAPlainDesktop.*)
set_tests_properties(UncoveredPaint.OnADisplayWithoutCompositing PROPERTIES LABELS editor TIMEOUT ${CANTREL_TEST_TIMEOUT} RUN_SERIAL TRUE ${CANTREL_TEST_ENVIRONMENT})
