# The delays and reverbs render through the headless host binary, chosen by their factory numbers; their
# audio roads are checked for allocations.
add_dependencies(time_tests cantrel-host)
target_compile_definitions(time_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
target_sources(time_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
