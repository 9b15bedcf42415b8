# The saver as the X desktop starts it: into a given window (--root,
# --window-id), in a window of its own (--window), by the real X
# screen-saver daemon and by the server's idle timer (--idle). Each case
# starts an Xvfb of its own. Screenshots land in x11-shots/.
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_XDOTOOL AND JS_XVFB)
        set(cases root-env root-unset window-id window unknown two)
        find_program(JS_XSET xset)
        if(JS_XSET AND X11_Xss_FOUND)
            list(APPEND cases idle idle-settings idle-start idle-hung)
        endif()
        find_program(JS_XSCREENSAVER xscreensaver)
        find_program(JS_SETPRIV setpriv)
        if(JS_XSCREENSAVER AND JS_SETPRIV)
            list(APPEND cases daemon)
        endif()
        js_add_display_cases(PREFIX x11_hack SCRIPT ${PROJECT_SOURCE_DIR}/tests/x11/hack_test.py CASES ${cases}
            ARGS $<TARGET_FILE:jitterstrike> ${CMAKE_BINARY_DIR}/x11-shots
            ENVIRONMENT JITTERSTRIKE_BACKEND=x11)
        # GNOME's X11 session on stand-ins of its services, and players that
        # inhibit, each on a session bus of its own.
        if(JS_BUS_PYTHON AND JS_XSET AND X11_Xss_FOUND)
            js_add_display_cases(PREFIX x11_hack SCRIPT ${PROJECT_SOURCE_DIR}/tests/x11/hack_test.py
                CASES bus-idle-monitor bus-inhibit bus-session-inhibit PYTHON ${JS_BUS_PYTHON}
                ARGS $<TARGET_FILE:jitterstrike> ${CMAKE_BINARY_DIR}/x11-shots
                ENVIRONMENT JITTERSTRIKE_BACKEND=x11)
        endif()
    else()
        message(STATUS "x11 hack tests need xdotool and Xvfb")
    endif()
endif()
