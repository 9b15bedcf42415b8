# The Wayland backend's own tests (tests/wayland) start their own sway and
# need the backend itself, which exists when its libraries were found.
if(TARGET test_wayland AND NOT WIN32 AND JS_HAVE_WAYLAND)
    target_compile_definitions(test_wayland PRIVATE JS_HAVE_WAYLAND=1)
    target_include_directories(test_wayland PRIVATE ${JS_WAYLAND_PROTOCOL_INCLUDE})
endif()
