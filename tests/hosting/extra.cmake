# The scanner tests start the real scanner program and a fake worker, and scan two fixture VST3 bundles:
# one aborts its process as soon as it is loaded, the other's factory never returns.
add_dependencies(hosting_tests cantrel-scanner)

add_executable(hosting_fake_worker "${area_dir}/fixtures/FakeScanWorker.cpp")
target_link_libraries(hosting_fake_worker PRIVATE cantrel_common cantrel_warnings)
add_dependencies(hosting_tests hosting_fake_worker)

set(hosting_fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/hosting-fixtures")
foreach(fixture Aborting Hanging)
    add_library(hosting_fixture_${fixture} MODULE "${area_dir}/fixtures/${fixture}Plugin.cpp")
    set_target_properties(hosting_fixture_${fixture} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${fixture}"
        LIBRARY_OUTPUT_DIRECTORY "${hosting_fixture_dir}/${fixture}.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")
    add_dependencies(hosting_tests hosting_fixture_${fixture})
endforeach()

target_compile_definitions(hosting_tests PRIVATE
    CANTREL_SCANNER_PATH="$<TARGET_FILE:cantrel-scanner>"
    CANTREL_FAKE_WORKER_PATH="$<TARGET_FILE:hosting_fake_worker>"
    CANTREL_FIXTURE_DIR="${hosting_fixture_dir}"
    CANTREL_HOST_PATH="$<TARGET_FILE:cantrel-host>")
add_dependencies(hosting_tests cantrel-host)
# The window tests open real windows; the scans put worker processes and plug-in libraries in play: the tests run alone.
set(area_properties RUN_SERIAL TRUE)
