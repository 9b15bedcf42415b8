# Faults of the environment for the saver on X11: stop signals, a keyboard
# held by another client at start, the preview's pane destroyed mid-run.
# Each case starts an Xvfb of its own. (The X server killed mid-run is a
# case of the X11 saver tests.)
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES AND TARGET jitterstrike)
    find_program(JS_PYTHON3 python3)
    find_program(JS_XDOTOOL xdotool)
    find_program(JS_XVFB Xvfb)
    if(JS_PYTHON3 AND JS_XDOTOOL AND JS_XVFB)
        foreach(case sigterm sigint grab-refused pane-destroyed)
            js_add_test(NAME robust_x11_${case}
                COMMAND ${JS_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/robust/x11_faults.py ${case} $<TARGET_FILE:jitterstrike>
                ENVIRONMENT JITTERSTRIKE_BACKEND=x11
                TIMEOUT 120)
        endforeach()
    endif()
endif()
