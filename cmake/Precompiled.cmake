# Nearly every source includes the same few JUCE module headers; parsing them once per target instead of
# once per file keeps a cold build on a two-core machine short. Test executables reuse the support
# library's precompiled header.
set(CANTREL_PCH_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>)

function(cantrel_use_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${CANTREL_PCH_HEADERS})
endfunction()
