# scripts/soak-hour itself, for 12 s on an Xvfb of its own: what it says of
# a run too short to judge memory (tests/scripts/soak_hour_short.sh).
if(NOT WIN32 AND NOT JS_SANITIZE AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_XDOTOOL AND JS_XVFB)
        js_add_test(NAME soak_hour_short
            COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/soak_hour_short.sh ${CMAKE_BINARY_DIR}
            TIMEOUT 120 WAITS)
    endif()
endif()
