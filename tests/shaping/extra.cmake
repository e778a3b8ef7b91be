# The effects render through the headless host binary, chosen by their factory numbers; their audio roads are
# checked for allocations.
add_dependencies(shaping_tests cantrel-host)
target_compile_definitions(shaping_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
target_sources(shaping_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
