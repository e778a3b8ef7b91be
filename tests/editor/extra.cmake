# These tests click, focus and close real windows: another test's window would take their keyboard focus,
# so they run alone.
set(area_properties RUN_SERIAL TRUE)
