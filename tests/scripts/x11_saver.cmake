# The whole saver on X11: each case starts an Xvfb of its own, runs the
# program there and drives it with xdotool. Screenshots land in x11-shots/.
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_PYTHON3 python3)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_PYTHON3 AND JS_XDOTOOL AND JS_XVFB)
        set(cases cover game-keys close-keys mouse configure preview stale kill-server)
        find_program(JS_XRANDR xrandr)
        if(JS_XRANDR)
            list(APPEND cases monitors)
        endif()
        find_program(JS_TWM twm)
        if(JS_TWM)
            list(APPEND cases window-manager)
        endif()
        foreach(case ${cases})
            js_add_test(NAME x11_saver_${case}
                COMMAND ${JS_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/x11/saver_test.py ${case}
                        $<TARGET_FILE:jitterstrike> ${CMAKE_BINARY_DIR}/x11-shots
                ENVIRONMENT JITTERSTRIKE_BACKEND=x11
                TIMEOUT 120)
        endforeach()
    else()
        message(STATUS "x11 saver tests need python3, xdotool and Xvfb")
    endif()
endif()
