// The thread's keyboard state as GetKeyState reports it, fed by the window
// system as it processes key messages (never by the system's code).
#pragma once

// A key went down (down = true) or up. Down toggles the key's toggle bit,
// as Windows does on each press.
void ws_KeyStateChange(int vk, bool down);
// Every key reported up, as when the keyboard is lost while keys are held.
void ws_ReleaseAllKeys();
