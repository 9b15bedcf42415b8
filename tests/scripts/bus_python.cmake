# The Python that the session-bus tests run on: one with dbus-python and
# PyGObject (Debian's python3-dbus and python3-gi), which a python3 found
# first on PATH (a virtual environment) may lack. Read by the display tests
# that come after this file (the files are taken in name order).
find_program(JS_PYTHON3 python3)
set(JS_BUS_PYTHON "")
foreach(candidate ${JS_PYTHON3} /usr/bin/python3)
    if(candidate AND NOT JS_BUS_PYTHON)
        execute_process(COMMAND ${candidate} -c "import dbus, dbus.mainloop.glib, gi"
                        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
            set(JS_BUS_PYTHON ${candidate})
        endif()
    endif()
endforeach()
find_program(JS_DBUS_DAEMON dbus-daemon)
find_program(JS_DBUS_SEND dbus-send)
if(NOT JS_BUS_PYTHON OR NOT JS_DBUS_DAEMON OR NOT JS_DBUS_SEND OR NOT JS_HAVE_SYSTEMD)
    set(JS_BUS_PYTHON "")
    message(STATUS "session-bus tests need libsystemd, dbus-daemon, dbus-send and python3-dbus with python3-gi")
endif()
