# The DSP kernels, every `Common/<subsystem>/dsp/` folder, build into `cantrel_dsp`. It links only the JUCE
# modules a kernel may use and compiles against an include tree that holds nothing but the dsp/ folders, so
# a kernel that includes a processor, parameter or UI header does not compile.
file(GLOB_RECURSE CANTREL_DSP_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Common/*.cpp"
    "${CMAKE_SOURCE_DIR}/Common/*.h")
list(FILTER CANTREL_DSP_SOURCES INCLUDE REGEX "/Common/[^/]+/dsp/")

set(CANTREL_DSP_INCLUDE_DIR "${CMAKE_BINARY_DIR}/dsp-include")
file(REMOVE_RECURSE "${CANTREL_DSP_INCLUDE_DIR}")
file(GLOB CANTREL_DSP_DIRS LIST_DIRECTORIES TRUE "${CMAKE_SOURCE_DIR}/Common/*/dsp")
foreach(dir IN LISTS CANTREL_DSP_DIRS)
    get_filename_component(subsystem_dir "${dir}" DIRECTORY)
    get_filename_component(subsystem "${subsystem_dir}" NAME)
    file(MAKE_DIRECTORY "${CANTREL_DSP_INCLUDE_DIR}/${subsystem}")
    file(CREATE_LINK "${dir}" "${CANTREL_DSP_INCLUDE_DIR}/${subsystem}/dsp" SYMBOLIC)
endforeach()

add_library(cantrel_dsp STATIC ${CANTREL_DSP_SOURCES})
target_include_directories(cantrel_dsp
    PRIVATE "${CANTREL_DSP_INCLUDE_DIR}"
    INTERFACE "${CMAKE_SOURCE_DIR}/Common")
target_link_libraries(cantrel_dsp PUBLIC cantrel_juce_dsp PRIVATE cantrel_warnings)
set(CANTREL_DSP_PCH_HEADERS
    <juce_core/juce_core.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_dsp/juce_dsp.h>)
target_precompile_headers(cantrel_dsp PRIVATE ${CANTREL_DSP_PCH_HEADERS})
set_target_properties(cantrel_dsp PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
