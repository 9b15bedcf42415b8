#include "platform/backends/shared/msgbox_layout.h"

std::vector<std::string> mb_SplitLines(const char* text)
{
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            continue;
        }
        if (*p == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += *p;
        }
    }
    return lines;
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps caches it never frees, and libdbus what libdecor read
// of the desktop's settings over it; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
