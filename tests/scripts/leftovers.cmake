# The check that scripts/test runs around the whole suite: it tells a run
# that left something in /tmp or in the source tree (tests/scripts/leftovers).
if(NOT WIN32 AND NOT JS_SANITIZE)
    js_add_test(NAME leftovers_check COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/leftovers_test.sh TIMEOUT 60)
endif()
