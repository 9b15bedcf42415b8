# The whole saver on Wayland: each case starts a compositor of its own
# (sway, weston or mutter, headless), runs the program there and drives it with
# wtype and a virtual pointer. Screenshots land in wayland-shots/.
if(NOT WIN32 AND JS_HAVE_WAYLAND AND TARGET jitterstrike AND EXISTS ${PROJECT_SOURCE_DIR}/tools/render/CMakeLists.txt)
    find_program(JS_PYTHON3 python3)
    find_program(JS_SWAY sway)
    find_program(JS_GRIM grim)
    find_program(JS_WTYPE wtype)
    find_program(JS_SETPRIV setpriv)
    find_program(JS_WESTON weston)
    find_program(JS_WESTON_SHOOTER weston-screenshooter)
    find_program(JS_CONVERT convert)
    set(cases)
    if(JS_PYTHON3 AND JS_SWAY AND JS_GRIM AND JS_WTYPE AND JS_SETPRIV)
        list(APPEND cases cover game-keys close-keys mouse second-output configure no-foreign-windows
                          kill-compositor same-frames idle window-follows)
        list(APPEND cases foreign-window)
        find_program(JS_SWAYIDLE swayidle)
        if(JS_SWAYIDLE)
            list(APPEND cases swayidle)
        endif()
    else()
        message(STATUS "wayland saver tests need python3, sway, grim, wtype and setpriv")
    endif()
    # KWin: with its own session bus; swayidle drives the idle checks there too.
    find_program(JS_KWIN kwin_wayland)
    find_program(JS_DBUS_RUN_SESSION dbus-run-session)
    if(JS_PYTHON3 AND JS_KWIN AND JS_DBUS_RUN_SESSION AND JS_SWAYIDLE AND JS_CONVERT AND JS_SETPRIV
       AND EXISTS /usr/lib/python3/dist-packages/dbus)
        list(APPEND cases kwin)
    else()
        message(STATUS "the KWin saver test needs kwin_wayland, dbus-run-session, swayidle, python3-dbus and convert")
    endif()
    if(JS_PYTHON3 AND JS_WESTON AND JS_WESTON_SHOOTER AND JS_CONVERT AND JS_SETPRIV)
        list(APPEND cases weston-cover weston-idle-none)
    endif()
    js_add_display_cases(PREFIX wayland_saver SCRIPT ${PROJECT_SOURCE_DIR}/tests/wayland/saver_test.py CASES ${cases}
        ARGS $<TARGET_FILE:jitterstrike> $<TARGET_FILE:jitterstrike-render> ${CMAKE_BINARY_DIR}/wayland-shots
        ENVIRONMENT JITTERSTRIKE_BACKEND=wayland)
    # GNOME: mutter on a session bus of its own, driven over that bus.
    find_program(JS_MUTTER mutter)
    if(JS_BUS_PYTHON AND JS_MUTTER AND JS_SETPRIV)
        js_add_display_cases(PREFIX wayland_saver SCRIPT ${PROJECT_SOURCE_DIR}/tests/wayland/saver_test.py
            CASES mutter-idle PYTHON ${JS_BUS_PYTHON}
            ARGS $<TARGET_FILE:jitterstrike> $<TARGET_FILE:jitterstrike-render> ${CMAKE_BINARY_DIR}/wayland-shots
            ENVIRONMENT JITTERSTRIKE_BACKEND=wayland)
    else()
        message(STATUS "the mutter test needs mutter, setpriv and the session-bus tests' needs")
    endif()
endif()
