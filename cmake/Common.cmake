# One static library holds the framework under Common/ above the DSP kernels. Every subsystem folder is
# globbed, so adding a source file needs no edit here.
file(GLOB_RECURSE CANTREL_COMMON_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Common/*.cpp"
    "${CMAKE_SOURCE_DIR}/Common/*.h")
list(FILTER CANTREL_COMMON_SOURCES EXCLUDE REGEX "/Common/[^/]+/dsp/")

add_library(cantrel_common STATIC ${CANTREL_COMMON_SOURCES})
target_include_directories(cantrel_common PUBLIC "${CMAKE_SOURCE_DIR}/Common" "${CMAKE_SOURCE_DIR}")
target_link_libraries(cantrel_common
    PUBLIC cantrel_dsp cantrel_juce cantrel_resources
    PRIVATE cantrel_warnings)
cantrel_use_precompiled_headers(cantrel_common)
set_target_properties(cantrel_common PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)

# The about box shows the version this build is made as.
set_source_files_properties("${CMAKE_SOURCE_DIR}/Common/editor/AboutBox.cpp" PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON
    COMPILE_DEFINITIONS "CANTREL_VERSION_STRING=\"${PROJECT_VERSION}\"")
# JUCE 7 leaves X events that a reply brought in unhandled until more arrive; the compatibility source serves
# them, and needs the toolkit's X11 declarations for it, which the shared precompiled header leaves out.
set_source_files_properties("${CMAKE_SOURCE_DIR}/Common/core/JuceCompat.cpp" PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON
    COMPILE_DEFINITIONS "JUCE_GUI_BASICS_INCLUDE_XHEADERS=1")
