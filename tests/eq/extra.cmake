# The effects render through the headless host binary, chosen by their factory numbers.
add_dependencies(eq_tests cantrel-host)
target_compile_definitions(eq_tests PRIVATE CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
