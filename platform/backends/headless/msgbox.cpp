// Message boxes on the headless backend: kept for tests to read, answered OK.
#include "platform/w32/user.h"
#include "platform/backends/headless/internal.h"

int HeadlessMessageBox(HWND owner, const char* text, const char* caption)
{
    headless_g.boxes.push_back(headless_MessageBox{owner, text ? text : "", caption ? caption : ""});
    return IDOK;
}

const std::vector<headless_MessageBox>& headless_MessageBoxes()
{
    return headless_g.boxes;
}
