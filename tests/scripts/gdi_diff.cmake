# Our GDI against Wine's: the probe draws the same figures in both builds.
# The reference holds what Wine's GDI drew (tools/gdiprobe/make-reference).
# Natively our GDI must agree with it exactly for the classes listed; under
# Wine the probe must reproduce the whole reference, which shows that the
# reference is still what Wine draws.
set(JS_GDI_REFERENCE ${PROJECT_SOURCE_DIR}/tests/fixtures/gdi/wine-probe.txt)
if(WIN32)
    js_add_test(NAME gdi_diff_wine COMMAND gdiprobe --compare ${JS_GDI_REFERENCE} all 4 TIMEOUT 300)
else()
    js_add_test(NAME gdi_diff COMMAND gdiprobe --compare ${JS_GDI_REFERENCE} lines,rectangles,stretch 4)
endif()
