# Embedded files (logos, knob drawings, typefaces) are looked up by name at run time.
file(GLOB CANTREL_RESOURCE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*.*")
list(FILTER CANTREL_RESOURCE_FILES EXCLUDE REGEX "\\.(md|txt)$")

if(CANTREL_RESOURCE_FILES)
    juce_add_binary_data(cantrel_resources
        HEADER_NAME BinaryData.h
        NAMESPACE CommonBinaryData
        SOURCES ${CANTREL_RESOURCE_FILES})
    set_target_properties(cantrel_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
else()
    add_library(cantrel_resources INTERFACE)
endif()
