# The modulation road is checked for allocations.
target_sources(modulation_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
