# The kernels' audio roads are checked for allocations.
target_sources(dsp_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
