# The stand-alone application is started in the test display and photographed there: no other test's
# window may lie over it, so these tests run alone.
add_dependencies(standalone_tests Cantrel_Standalone)
target_compile_definitions(standalone_tests PRIVATE
    CANTREL_STANDALONE_PATH="${CANTREL_ARTEFACTS_DIR}/Standalone/${CANTREL_PRODUCT_NAME}"
    CANTREL_PRODUCT_NAME="${CANTREL_PRODUCT_NAME}")
set(area_properties RUN_SERIAL TRUE)
