# The compositors the display tests start (tests/support/display.py): each
# comes up as the unprivileged user, a client connects, and its stop leaves
# none of its processes behind.
if(NOT WIN32)
    find_program(JS_SETPRIV setpriv)
    find_program(JS_DBUS_RUN_SESSION dbus-run-session)
    set(compositors)
    foreach(pair sway:sway weston:weston kwin:kwin_wayland mutter:mutter)
        string(REPLACE ":" ";" parts ${pair})
        list(GET parts 0 name)
        list(GET parts 1 binary)
        find_program(JS_COMPOSITOR_${name} ${binary})
        if(JS_COMPOSITOR_${name} AND (name MATCHES "sway|weston" OR JS_DBUS_RUN_SESSION))
            list(APPEND compositors ${name})
        endif()
    endforeach()
    if(JS_SETPRIV)
        js_add_display_cases(PREFIX compositor SCRIPT ${PROJECT_SOURCE_DIR}/tests/wayland/compositors_test.py
            CASES ${compositors} TIMEOUT 60)
    endif()
endif()
