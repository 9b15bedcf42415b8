# The desktops' own compositors, each started by the test as an unprivileged
# user: mutter (GNOME; input through RemoteDesktop, pictures through
# ScreenCast and PipeWire, D-Bus through python3-dbus, so the system's
# python3), KWin (KDE) and weston. Pictures land in wayland-shots/.
if(NOT WIN32 AND JS_HAVE_WAYLAND AND TARGET jitterstrike)
    find_program(JS_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
    find_program(JS_SETPRIV setpriv)
    find_program(JS_DBUS_RUN_SESSION dbus-run-session)
    find_program(JS_MUTTER mutter)
    find_program(JS_GST_LAUNCH gst-launch-1.0)
    find_program(JS_PIPEWIRE pipewire)
    find_program(JS_WIREPLUMBER wireplumber)
    find_program(JS_KWIN kwin_wayland)
    find_program(JS_WESTON weston)
    find_program(JS_WESTON_SHOOTER weston-screenshooter)
    find_program(JS_CONVERT convert)
    set(cases)
    if(JS_SYSTEM_PYTHON3 AND JS_SETPRIV AND JS_DBUS_RUN_SESSION)
        if(JS_MUTTER AND JS_GST_LAUNCH AND JS_PIPEWIRE AND JS_WIREPLUMBER)
            list(APPEND cases mutter)
        endif()
        if(JS_KWIN)
            list(APPEND cases kwin)
        endif()
        if(JS_WESTON AND JS_WESTON_SHOOTER AND JS_CONVERT)
            list(APPEND cases weston)
        endif()
    endif()
    if(NOT cases)
        message(STATUS "desktop compositor tests need python3, setpriv, dbus-run-session and mutter, kwin_wayland or weston")
    endif()
    foreach(case ${cases})
        js_add_test(NAME wayland_desktop_${case}
            COMMAND ${JS_SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/wayland/desktops_test.py ${case}
                    $<TARGET_FILE:jitterstrike> ${CMAKE_BINARY_DIR}/wayland-shots
            TIMEOUT 120 WAITS)
    endforeach()
endif()
