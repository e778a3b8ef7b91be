# The product's audio road is checked for allocations and locks.
target_sources(product_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
