// wine-probe: looks at other programs' windows for the tests under Wine.
//
//   wine-probe text CAPTION [SECONDS]
//       waits for a top-level window with that caption (UTF-8) and prints
//       "caption: ..." and one "static: ..." line per static text child, in
//       UTF-8
//   wine-probe window CLASS TITLE [SECONDS]
//       waits for the window and prints "rect L T R B", "client W H",
//       "visible 0|1", "topmost 0|1", "child 0|1", "screen W H"
//   wine-probe gone CLASS TITLE [SECONDS]
//       waits until no such top-level window exists; exit code 1 on timeout
//   wine-probe pixels CLASS TITLE
//       copies the window's area from the screen twice, 300 ms apart, and
//       prints "lit N" (pixels that are not black in the first copy) and
//       "changed N" (pixels that differ between the two)
//   wine-probe host WIDTH HEIGHT STOPFILE [SECONDS]
//       makes a borderless top-level window of that size, prints
//       "host HWND" (decimal), then each second "child W H" for its first
//       child window (or "child none"); when STOPFILE exists (or after
//       SECONDS) it destroys the window and prints "host gone"
//   wine-probe cursor
//       prints "cursor X Y"
//   wine-probe sysdir
//       prints what GetSystemDirectoryA reports
//   wine-probe resources FILE
//       prints the icon group 2001 ("icon W H BITS COLOURS" per image, from
//       the image itself, then "loads W H" when LoadImage makes an icon of
//       it) and the process manifest's text
//   wine-probe version FILE
//       prints "string 1 TEXT" (string 1 as LoadStringA reads it), then
//       from the version resource "fileversion A.B.C.D", "productversion
//       A.B.C.D" and one "NAME TEXT" line per string of its first
//       translation (ProductName, ProductVersion, FileVersion, ...)
//   wine-probe click CLASS TITLE X Y
//       posts a left button press and release to the window at client X, Y
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::string();
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::wstring Wide(const char* utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The arguments as UTF-8, whatever the code page Wine gives the ANSI ones.
std::vector<std::string> Arguments()
{
    int count = 0;
    std::vector<std::string> out;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; list != nullptr && i < count; ++i) {
        out.push_back(Utf8(list[i]));
    }
    LocalFree(list);
    return out;
}

HWND WaitFor(const std::wstring& className, const std::wstring& title, double seconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(className.empty() ? nullptr : className.c_str(),
                                  title.empty() ? nullptr : title.c_str());
        if (window != nullptr) {
            return window;
        }
        if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
            return nullptr;
        }
        Sleep(50);
    }
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM)
{
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    if (lstrcmpiW(className, L"Static") == 0) {
        wchar_t text[512] = {};
        GetWindowTextW(child, text, 512);
        if (text[0] != 0) {
            std::printf("static: %s\n", Utf8(text).c_str());
        }
    }
    return TRUE;
}

int Text(const std::vector<std::string>& args)
{
    if (args.size() < 3) {
        return 2;
    }
    double seconds = args.size() > 3 ? std::atof(args[3].c_str()) : 10;
    HWND window = WaitFor(L"", Wide(args[2].c_str()), seconds);
    if (window == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    // The box fills in its text while it starts; give it a moment.
    Sleep(300);
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    std::printf("caption: %s\n", Utf8(caption).c_str());
    EnumChildWindows(window, PrintStatic, 0);
    return 0;
}

int Window(const std::vector<std::string>& args)
{
    if (args.size() < 4) {
        return 2;
    }
    double seconds = args.size() > 4 ? std::atof(args[4].c_str()) : 10;
    HWND window = WaitFor(Wide(args[2].c_str()), Wide(args[3].c_str()), seconds);
    if (window == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    // FindWindow sees a window while it is still being created, before
    // WS_VISIBLE takes effect: give it the rest of the time to show.
    const DWORD shown = GetTickCount();
    while (!IsWindowVisible(window) && IsWindow(window) && GetTickCount() - shown < 5000) {
        Sleep(50);
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    RECT client{};
    GetClientRect(window, &client);
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    std::printf("rect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    std::printf("visible %d\n", IsWindowVisible(window) ? 1 : 0);
    std::printf("topmost %d\n", (exStyle & WS_EX_TOPMOST) != 0 ? 1 : 0);
    std::printf("child %d\n", (style & WS_CHILD) != 0 ? 1 : 0);
    std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}

int Gone(const std::vector<std::string>& args)
{
    if (args.size() < 4) {
        return 2;
    }
    double seconds = args.size() > 4 ? std::atof(args[4].c_str()) : 10;
    DWORD start = GetTickCount();
    while (FindWindowW(Wide(args[2].c_str()).c_str(), Wide(args[3].c_str()).c_str()) != nullptr) {
        if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
            std::printf("still there\n");
            return 1;
        }
        Sleep(50);
    }
    std::printf("gone\n");
    return 0;
}

std::vector<DWORD> Grab(const RECT& rect)
{
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = p[i] & 0xFFFFFF;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

int Pixels(const std::vector<std::string>& args)
{
    if (args.size() < 4) {
        return 2;
    }
    HWND window = WaitFor(Wide(args[2].c_str()), Wide(args[3].c_str()), 10);
    if (window == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    std::vector<DWORD> first = Grab(rect);
    Sleep(300);
    std::vector<DWORD> second = Grab(rect);
    std::size_t lit = 0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        lit += first[i] != 0 ? 1 : 0;
        changed += first[i] != second[i] ? 1 : 0;
    }
    std::printf("size %ld %ld\n", rect.right - rect.left, rect.bottom - rect.top);
    std::printf("lit %zu\n", lit);
    std::printf("changed %zu\n", changed);
    return 0;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int Host(const std::vector<std::string>& args)
{
    if (args.size() < 5) {
        return 2;
    }
    int width = std::atoi(args[2].c_str());
    int height = std::atoi(args[3].c_str());
    std::wstring stopFile = Wide(args[4].c_str());
    double seconds = args.size() > 5 ? std::atof(args[5].c_str()) : 60;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"JsProbeHost";
    RegisterClassW(&wc);
    // Borderless, like the preview pane: its window and client areas agree.
    HWND host = CreateWindowW(L"JsProbeHost", L"probe host", WS_POPUP | WS_VISIBLE, 10, 10, width, height,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (host == nullptr) {
        std::printf("no host\n");
        return 1;
    }
    std::printf("host %llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(host)));
    std::fflush(stdout);
    DWORD start = GetTickCount();
    DWORD lastReport = 0;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DWORD now = GetTickCount() - start;
        if (now - lastReport >= 500) {
            lastReport = now;
            HWND child = GetWindow(host, GW_CHILD);
            if (child != nullptr) {
                RECT c{};
                GetClientRect(child, &c);
                std::printf("child %ld %ld\n", c.right, c.bottom);
            } else {
                std::printf("child none\n");
            }
            std::fflush(stdout);
        }
        if (GetFileAttributesW(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES ||
            now > static_cast<DWORD>(seconds * 1000)) {
            break;
        }
        Sleep(20);
    }
    DestroyWindow(host);
    std::printf("host gone\n");
    return 0;
}

int Resources(const std::vector<std::string>& args)
{
    if (args.size() < 3) {
        return 2;
    }
    HMODULE file = LoadLibraryExW(Wide(args[2].c_str()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (file == nullptr) {
        std::printf("cannot open\n");
        return 1;
    }
    auto load = [&](LPCWSTR name, LPCWSTR type, DWORD* size) -> const BYTE* {
        HRSRC found = FindResourceW(file, name, type);
        if (found == nullptr) {
            return nullptr;
        }
        *size = SizeofResource(file, found);
        HGLOBAL loaded = LoadResource(file, found);
        return loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    };
    DWORD size = 0;
    const BYTE* group = load(MAKEINTRESOURCEW(2001), MAKEINTRESOURCEW(14), &size);  // RT_GROUP_ICON
    if (group != nullptr && size >= 6) {
        WORD count = static_cast<WORD>(group[4] | group[5] << 8);
        std::printf("icon-group 2001 images %u\n", count);
        for (WORD i = 0; i < count && 6u + 14u * (i + 1u) <= size; ++i) {
            const BYTE* entry = group + 6 + 14 * i;
            WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
            DWORD imageSize = 0;
            const BYTE* image = load(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3), &imageSize);  // RT_ICON
            if (image == nullptr || imageSize < sizeof(BITMAPINFOHEADER)) {
                std::printf("icon missing\n");
                continue;
            }
            BITMAPINFOHEADER header;
            std::memcpy(&header, image, sizeof header);
            DWORD colours = header.biClrUsed != 0 ? header.biClrUsed
                          : header.biBitCount <= 8 ? (1u << header.biBitCount) : 0u;
            std::printf("icon %ld %ld %u %lu\n", header.biWidth, header.biHeight / 2, header.biBitCount,
                        static_cast<unsigned long>(colours));
        }
    } else {
        std::printf("no icon-group 2001\n");
    }
    // And as the window class would load it.
    HICON icon = static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCEW(2001), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    ICONINFO iconInfo{};
    BITMAP colour{};
    if (icon != nullptr && GetIconInfo(icon, &iconInfo)) {
        GetObjectW(iconInfo.hbmColor, sizeof colour, &colour);
        std::printf("loads %ld %ld\n", colour.bmWidth, colour.bmHeight);
        DeleteObject(iconInfo.hbmColor);
        DeleteObject(iconInfo.hbmMask);
    } else {
        std::printf("does not load\n");
    }
    if (icon != nullptr) {
        DestroyIcon(icon);
    }
    const BYTE* manifest = load(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24), &size);  // RT_MANIFEST
    if (manifest != nullptr) {
        std::printf("manifest\n%.*s\n", static_cast<int>(size), reinterpret_cast<const char*>(manifest));
    } else {
        std::printf("no manifest\n");
    }
    FreeLibrary(file);
    return 0;
}

int Version(const std::vector<std::string>& args)
{
    if (args.size() < 3) {
        return 2;
    }
    const char* path = args[2].c_str();
    HMODULE file = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (file == nullptr) {
        std::printf("cannot open\n");
        return 1;
    }
    char text[256] = {};
    if (LoadStringA(file, 1, text, sizeof text) > 0) {
        std::printf("string 1 %s\n", text);
    } else {
        std::printf("no string 1\n");
    }
    FreeLibrary(file);

    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, data.data())) {
        std::printf("no version\n");
        return 0;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
        auto print = [](const char* what, DWORD high, DWORD low) {
            std::printf("%s %u.%u.%u.%u\n", what, static_cast<unsigned>(HIWORD(high)), static_cast<unsigned>(LOWORD(high)),
                        static_cast<unsigned>(HIWORD(low)), static_cast<unsigned>(LOWORD(low)));
        };
        print("fileversion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        print("productversion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }
    WORD* translation = nullptr;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) || length < 4) {
        std::printf("no translation\n");
        return 0;
    }
    std::printf("translation %04x %04x\n", translation[0], translation[1]);
    for (const char* name : {"ProductName", "ProductVersion", "FileVersion", "FileDescription", "OriginalFilename"}) {
        char query[128];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        if (VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            std::printf("%s %s\n", name, value);
        }
    }
    return 0;
}

int Click(const std::vector<std::string>& args)
{
    if (args.size() < 6) {
        return 2;
    }
    HWND window = WaitFor(Wide(args[2].c_str()), Wide(args[3].c_str()), 10);
    if (window == nullptr) {
        return 1;
    }
    LPARAM at = MAKELPARAM(std::atoi(args[4].c_str()), std::atoi(args[5].c_str()));
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
    return 0;
}

} // namespace

int main()
{
    std::vector<std::string> args = Arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: wine-probe text|window|gone|pixels|host|cursor|sysdir|resources|version|click ...\n");
        return 2;
    }
    const std::string& command = args[1];
    int status = 2;
    if (command == "text") {
        status = Text(args);
    } else if (command == "window") {
        status = Window(args);
    } else if (command == "gone") {
        status = Gone(args);
    } else if (command == "pixels") {
        status = Pixels(args);
    } else if (command == "host") {
        status = Host(args);
    } else if (command == "resources") {
        status = Resources(args);
    } else if (command == "version") {
        status = Version(args);
    } else if (command == "click") {
        status = Click(args);
    } else if (command == "cursor") {
        POINT p{};
        GetCursorPos(&p);
        std::printf("cursor %ld %ld\n", p.x, p.y);
        status = 0;
    } else if (command == "sysdir") {
        char path[MAX_PATH] = {};
        GetSystemDirectoryA(path, MAX_PATH);
        std::printf("%s\n", path);
        status = 0;
    }
    std::fflush(stdout);
    return status;
}
