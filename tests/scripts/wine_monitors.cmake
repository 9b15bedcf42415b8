# The .scr under Wine with two monitors (Xinerama heads of an Xephyr of the
# test's own), in a Wine prefix of its own in the build tree: it shares
# nothing with the other tests, so it runs beside them.
if(WIN32)
    find_program(JS_PYTHON3 python3)
    find_program(JS_XEPHYR Xephyr)
    find_program(JS_XSETROOT xsetroot)
    if(JS_PYTHON3 AND JS_XEPHYR AND JS_XSETROOT)
        js_add_test(NAME wine_monitors OWN_DISPLAY WAITS TIMEOUT 240
            COMMAND ${JS_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine_monitors.py $<TARGET_FILE:jitterstrike>
                    ${CMAKE_BINARY_DIR}/testenv-monitors/prefix ${CMAKE_BINARY_DIR}/wine-shots)
    else()
        message(STATUS "the Wine monitor test needs python3, Xephyr and xsetroot")
    endif()
endif()
