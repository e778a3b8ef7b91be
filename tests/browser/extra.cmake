# The window tests put real windows on the display and take the keyboard focus: they run alone.
set(area_properties RUN_SERIAL TRUE)
