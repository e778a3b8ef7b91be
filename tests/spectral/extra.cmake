# The spectral tests count allocations on the audio thread and render effects through the headless host.
target_sources(spectral_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support/AllocationCounter.cpp")
add_dependencies(spectral_tests cantrel-host)
target_compile_definitions(spectral_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
