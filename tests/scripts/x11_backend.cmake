# The X11 backend's own tests (tests/x11) start their own Xvfb servers and
# need the backend itself, which exists when X11 was found.
if(TARGET test_x11 AND NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES)
    target_compile_definitions(test_x11 PRIVATE JS_HAVE_X11=1)
    target_include_directories(test_x11 PRIVATE ${X11_INCLUDE_DIR})
endif()
