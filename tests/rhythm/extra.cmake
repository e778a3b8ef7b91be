# The rhythm tests count allocations on the audio thread and render the effects through the headless host.
target_sources(rhythm_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
add_dependencies(rhythm_tests cantrel-host)
target_compile_definitions(rhythm_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
