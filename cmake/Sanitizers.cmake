# -DCANTREL_SANITIZER=address (ASan + UBSan) or thread (TSan) instruments every target, JUCE included.
# Line tables are all a report needs; full debug information in every statically linked test executable
# would take some 20 GB per build.
set(CANTREL_SANITIZER "" CACHE STRING "address, thread, or empty")

if(CANTREL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr -g1)
    add_link_options(-fsanitize=address,undefined)
elseif(CANTREL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=thread)
elseif(NOT CANTREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown CANTREL_SANITIZER '${CANTREL_SANITIZER}'")
endif()
