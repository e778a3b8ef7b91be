# The resource test compares the embedded table with the files it was made from.
target_compile_definitions(clips_tests PRIVATE CANTREL_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
