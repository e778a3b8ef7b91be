# The plug-in tests drive the built binaries: the headless host, the stock LV2 host and the bundles.
target_link_libraries(plugin_tests PRIVATE cantrel_entry)
add_dependencies(plugin_tests cantrel-host Cantrel_VST3 Cantrel_LV2)
target_compile_definitions(plugin_tests PRIVATE
    CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>"
    CANTREL_VST3_PATH="${CANTREL_ARTEFACTS_DIR}/VST3/Cantrel.vst3"
    CANTREL_LV2_PATH="${CANTREL_ARTEFACTS_DIR}/LV2/Cantrel.lv2"
    CANTREL_LV2_URI="${CANTREL_LV2_URI}"
    CANTREL_SYSTEM_PROCESSOR="${CMAKE_SYSTEM_PROCESSOR}")
if(TARGET lv2check)
    add_dependencies(plugin_tests lv2check)
    target_compile_definitions(plugin_tests PRIVATE CANTREL_LV2CHECK_PATH="$<TARGET_FILE:lv2check>")
endif()
