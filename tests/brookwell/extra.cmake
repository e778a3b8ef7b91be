# The render test drives the headless host binary with the effect chosen by its factory number.
add_dependencies(brookwell_tests cantrel-host)
target_compile_definitions(brookwell_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
# The audio-road test counts allocations with the replaceable allocation functions the clip tests use.
target_sources(brookwell_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
