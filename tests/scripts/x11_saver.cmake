# The whole saver on X11: each case starts an Xvfb of its own, runs the
# program there and drives it with xdotool. Screenshots land in x11-shots/.
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_XDOTOOL AND JS_XVFB)
        set(cases cover game-keys close-keys mouse configure preview stale kill-server)
        find_program(JS_XRANDR xrandr)
        if(JS_XRANDR)
            list(APPEND cases monitors)
        endif()
        find_program(JS_TWM twm)
        if(JS_TWM)
            list(APPEND cases window-manager)
        endif()
        js_add_display_cases(PREFIX x11_saver SCRIPT ${PROJECT_SOURCE_DIR}/tests/x11/saver_test.py CASES ${cases}
            ARGS $<TARGET_FILE:jitterstrike> ${CMAKE_BINARY_DIR}/x11-shots
            ENVIRONMENT JITTERSTRIKE_BACKEND=x11)
    else()
        message(STATUS "x11 saver tests need xdotool and Xvfb")
    endif()
endif()
