# Our GDI against Wine's: the probe draws the same figures in both builds.
# The references hold what Wine's GDI drew (tools/gdiprobe/make-reference):
# the probe's figures, and the shape table of every ellipse up to 64 x 64
# and a sample of larger ones. Natively our GDI must agree with both
# exactly; under Wine the probe must reproduce them, which shows that they
# are still what Wine draws.
set(JS_GDI_REFERENCE ${PROJECT_SOURCE_DIR}/tests/fixtures/gdi/wine-probe.txt)
set(JS_GDI_ELLIPSES ${PROJECT_SOURCE_DIR}/tests/fixtures/gdi/wine-ellipses.txt)
if(WIN32)
    # Wine's fill of a thin, tall ellipse paints rows with no outline from
    # whatever the memory held before, so its ellipses are not the same from
    # run to run; the shape table below checks them with that allowance.
    js_add_test(NAME gdi_diff_wine COMMAND gdiprobe --compare ${JS_GDI_REFERENCE}
                lines,rectangles,stretch,blit,blit-overlap,blit-quirks 4 TIMEOUT 300)
    js_add_test(NAME gdi_ellipses_wine COMMAND gdiprobe --compare-shapes ${JS_GDI_ELLIPSES} 4 TIMEOUT 300)
else()
    # Where Wine's blits are at fault (blit-quirks: a mirrored image whose
    # source is cut lands at the wrong end; a one-to-one axis moves by a
    # pixel beside an axis halved from two) ours keeps the geometry, so
    # that class is only reported here.
    js_add_test(NAME gdi_diff COMMAND gdiprobe --compare ${JS_GDI_REFERENCE}
                lines,rectangles,ellipses,stretch,blit,blit-overlap 4)
    js_add_test(NAME gdi_ellipses COMMAND gdiprobe --compare-shapes ${JS_GDI_ELLIPSES} 4)
endif()
