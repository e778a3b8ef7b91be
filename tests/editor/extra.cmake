# These tests click, focus and close real windows: another test's window would take their keyboard focus,
# so they run alone.
set(area_properties RUN_SERIAL TRUE)
# The modulator editors' end-to-end test renders the state it made through the headless host.
add_dependencies(editor_tests cantrel-host)
target_compile_definitions(editor_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
