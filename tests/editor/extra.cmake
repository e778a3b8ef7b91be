# These tests click, focus and close real windows: two of them at once would take each other's keyboard focus.
set(area_properties RESOURCE_LOCK desktop_focus)
