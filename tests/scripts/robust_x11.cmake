# Faults of the environment for the saver on X11: stop signals, a keyboard
# held by another client at start, the preview's pane destroyed mid-run,
# other instances (a preview, a managed window, a saver started together),
# another topmost window, the settings box stopped, an 8-bit screen.
# Each case starts an Xvfb of its own. (The X server killed mid-run is a
# case of the X11 saver tests.)
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_XDOTOOL AND JS_XVFB)
        set(cases sigterm sigint grab-refused grab-stop grab-both pane-destroyed preview-then-saver two-at-once
            no-raise-fight box-stop colour-visuals)
        find_program(JS_TWM twm)
        if(JS_TWM)
            list(APPEND cases managed-saver)
        endif()
        js_add_display_cases(PREFIX robust_x11 SCRIPT ${PROJECT_SOURCE_DIR}/tests/robust/x11_faults.py CASES ${cases}
            ARGS $<TARGET_FILE:jitterstrike>
            ENVIRONMENT JITTERSTRIKE_BACKEND=x11)
    endif()
endif()
