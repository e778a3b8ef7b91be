# cmake -DBUNDLE=<dir>.lv2 -DPLUGIN_URI=<uri> -P FixLv2Description.cmake
#
# Mends the description JUCE 7.0.5 writes into an LV2 bundle so that it validates (lv2_validate) and
# hosts read it as meant. Runs after JUCE's own helper has written the files, on every build.
#  - Port properties (lv2:enumeration, lv2:toggled) sit on parameters, which are not ports: a switch keeps
#    its two scale points, which are its values.
#  - doap:maintainer and doap:release describe a project: the plug-in says it is one.
#  - The default preset's state names a "Program" property that nothing defines.
#  - The UI lists a feature among its extension data and extension data among its optional features.

foreach(file dsp.ttl ui.ttl)
    if(NOT EXISTS "${BUNDLE}/${file}")
        message(FATAL_ERROR "FixLv2Description: no ${BUNDLE}/${file}")
    endif()
endforeach()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration[^;\n]*;" "" dsp "${dsp}")
string(REPLACE "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin ;"
               "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin, doap:Project ;" dsp "${dsp}")
if(NOT dsp MATCHES "plug:Program\n")
    string(APPEND dsp "plug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:comment \"The program a preset selects.\" .\n")
endif()
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;" ui "${ui}")
string(REPLACE "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;" ui "${ui}")
# A resizable editor's UI lists ui:resize where a fixed one lists ui:noUserResize.
string(REPLACE "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:resize ,\n\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
