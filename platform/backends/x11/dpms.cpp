// The display's power state (DPMS). Kept apart from the backend's other
// files: the extension's header defines BOOL, as our Win32 types do.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

bool x11_DpmsCapable(Display* display)
{
    int eventBase = 0, errorBase = 0;
    return DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
}

// Standby, suspend and off all leave the screen dark.
bool x11_DpmsOff(Display* display)
{
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    return DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
}
