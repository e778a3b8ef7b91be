# JUCE's modules are interface libraries that would recompile inside every target linking them.
# Here they are compiled once into two static libraries that re-export their include paths and
# configuration: `cantrel_juce_dsp` holds the modules the DSP kernels may use (core, audio basics, dsp and
# the audio formats that dsp itself needs), `cantrel_juce` the rest on top of it. The framework, the
# plug-in formats, the tools and the tests share one copy of each module.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE leaves these out of its modules; they are linked from the system instead.
pkg_check_modules(CANTREL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libcurl flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2 alsa)

set(CANTREL_PRODUCT_NAME "Cantrel")
set(CANTREL_COMPANY_NAME "Haldenmoor Software")
set(CANTREL_MANUFACTURER_CODE "HmSw")
set(CANTREL_PLUGIN_CODE "CnTl")
set(CANTREL_LV2_URI "https://haldenmoor.software/plugins/cantrel")

set(CANTREL_JUCE_DSP_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)

# A module's source is compiled only inside the library that owns it, although both libraries see every
# module's headers and settings.
foreach(module IN LISTS CANTREL_JUCE_DSP_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM module_sources PREPEND "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,cantrel_juce_dsp>:")
    list(TRANSFORM module_sources APPEND ">")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${module_sources}")
endforeach()

add_library(cantrel_juce_dsp STATIC)
target_link_libraries(cantrel_juce_dsp
    PRIVATE
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::CANTREL_SYSTEM_LIBS
        ${CMAKE_DL_LIBS}
        pthread)

add_library(cantrel_juce STATIC)
# The content library reads MP3 files it finds in the user's folders (only the module's own source reads this).
target_compile_definitions(cantrel_juce PRIVATE JUCE_USE_MP3AUDIOFORMAT=1)
target_link_libraries(cantrel_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_cryptography
    PUBLIC
        cantrel_juce_dsp)

# The JucePlugin_* values are those of the plug-in, since some JUCE sources read them.
set(CANTREL_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JucePlugin_LV2URI="${CANTREL_LV2_URI}")

# The modules' own interface definitions stay inside the two libraries; the plug-in wrappers check these.
foreach(module juce_core juce_events juce_data_structures juce_audio_basics juce_audio_devices juce_audio_formats
               juce_audio_processors juce_audio_utils juce_dsp juce_graphics juce_gui_basics juce_gui_extra
               juce_cryptography)
    list(APPEND CANTREL_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

foreach(library cantrel_juce_dsp cantrel_juce)
    target_compile_definitions(${library}
        PUBLIC
            ${CANTREL_JUCE_DEFINITIONS}
            # JUCE's debug mode changes class layouts: every translation unit must agree with the library.
            $<$<CONFIG:Debug>:DEBUG=1>
            $<$<CONFIG:Debug>:_DEBUG=1>
        PRIVATE
            JucePlugin_Name="${CANTREL_PRODUCT_NAME}"
            JucePlugin_Desc="${CANTREL_PRODUCT_NAME}"
            JucePlugin_Manufacturer="${CANTREL_COMPANY_NAME}"
            JucePlugin_ManufacturerWebsite=""
            JucePlugin_ManufacturerEmail=""
            JucePlugin_ManufacturerCode=0x486d5377
            JucePlugin_PluginCode=0x436e546c
            JucePlugin_IsSynth=0
            JucePlugin_WantsMidiInput=1
            JucePlugin_ProducesMidiOutput=1
            JucePlugin_IsMidiEffect=0
            JucePlugin_EditorRequiresKeyboardFocus=0
            JucePlugin_Version=${PROJECT_VERSION}
            JucePlugin_VersionCode=0x92a00
            JucePlugin_VersionString="${PROJECT_VERSION}"
            JucePlugin_Build_VST=0
            JucePlugin_Build_VST3=1
            JucePlugin_Build_AU=0
            JucePlugin_Build_AUv3=0
            JucePlugin_Build_AAX=0
            JucePlugin_Build_Standalone=1
            JucePlugin_Build_Unity=0
            JucePlugin_Build_LV2=1
            JucePlugin_Enable_ARA=0)

    target_include_directories(${library}
        INTERFACE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)

    # JUCE's own sources are not ours to fix: keep their warnings out of our build log.
    target_compile_options(${library} PRIVATE -w)

    set_target_properties(${library} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endforeach()
