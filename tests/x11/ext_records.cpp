#ifdef JS_HAVE_X11
#include "ext_records.h"

#include <X11/Xlibint.h>

ExtensionRecords RecordsOf(Display* display)
{
    int opcode = 0, event = 0, error = 0;
    ExtensionRecords found;
    if (!XQueryExtension(display, "RENDER", &opcode, &event, &error)) {
        return found;
    }
    int index = 0;
    for (_XExtension* e = display->ext_procs; e; e = e->next, ++index) {
        if (e->codes.major_opcode == opcode && found.render < 0) {
            found.render = index;
        }
        // Xft hangs its clean-up on a record of its own without an opcode.
        if (e->codes.major_opcode == 0 && e->close_display && found.xft < 0) {
            found.xft = index;
        }
    }
    return found;
}
#endif
