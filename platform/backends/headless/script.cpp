// The input script (its language in headless.h) and the small parsers the
// settings share.
#include "platform/w32/user.h"
#include "platform/backends/headless/internal.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Turns script text into timed entries in headless_g.script: headless_AddInput cuts it at
// semicolons and newlines, ParseEntry reads each piece as a time, a verb and its arguments, and
// the whole list is then sorted by time. Numbers go through headless_ParseNumber and key names
// through headless_KeyCode. headless_ReadInt and headless_Expect instead walk a cursor through
// text, moving it only on success. headless_Split keeps empty parts, so "a,,b" cut at commas gives
// three, and an empty text gives one.
std::vector<std::string> headless_Split(const std::string& text, const char* separators)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (std::strchr(separators, c) != nullptr) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// Runs of blanks leave empty parts in the split, which are dropped here, so "5  down" gives two
// words.
std::vector<std::string> headless_Words(const std::string& text)
{
    std::vector<std::string> words;
    for (const std::string& word : headless_Split(text, " \t\r")) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    return words;
}

// Reads a decimal number and leaves the cursor just after it; what follows is the caller's to
// check.
bool headless_ReadInt(const char** cursor, int* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    const long value = std::strtol(*cursor, &end, 10);
    if (end == *cursor || errno != 0 || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(value);
    *cursor = end;
    return true;
}

bool headless_Expect(const char** cursor, char c)
{
    if (**cursor != c) {
        return false;
    }
    ++*cursor;
    return true;
}

// The whole text must be one number, so "12x" fails. Base 0 takes prefixes: "0x1B" is 27 and "010"
// is 8.
bool headless_ParseNumber(const std::string& text, long long* out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

namespace {

int ButtonCode(const std::string& name)
{
    if (name == "left") return 0;
    if (name == "right") return 1;
    if (name == "middle") return 2;
    return -1;
}

// Appends the entries of one line, or returns false with the script unchanged, because each verb
// checks its arguments before adding.
bool ParseEntry(const std::string& line)
{
    const std::vector<std::string> words = headless_Words(line);
    // A blank line is no error, so a script may end in a separator.
    if (words.empty()) {
        return true;
    }
    long long time = 0;
    if (words.size() < 2 || !headless_ParseNumber(words[0], &time) || time < 0) {
        return false;
    }
    const std::string& verb = words[1];
    auto add = [&](const ws_Event& event) {
        headless_g.script.push_back(headless_Entry{static_cast<std::uint64_t>(time), headless_Action::Event, event, std::string()});
    };
    auto number = [&](std::size_t index, long long* out) { return index < words.size() && headless_ParseNumber(words[index], out); };
    if (verb == "down" || verb == "up" || verb == "press" || verb == "repeat") {
        const int vk = words.size() == 3 ? headless_KeyCode(words[2]) : -1;
        if (vk < 0) {
            return false;
        }
        ws_Event event = headless_MakeEvent(verb == "up" ? ws_Event::KeyUp : ws_Event::KeyDown);
        event.vk = vk;
        event.repeat = verb == "repeat";
        add(event);
        // One press becomes two entries of the same time, down then up; the stable sort keeps them
        // in that order.
        if (verb == "press") {
            event.kind = ws_Event::KeyUp;
            add(event);
        }
        return true;
    }
    if (verb == "move") {
        long long x = 0, y = 0;
        if (words.size() != 4 || !number(2, &x) || !number(3, &y)) {
            return false;
        }
        ws_Event event = headless_MakeEvent(ws_Event::MouseMove);
        event.x = static_cast<int>(x);
        event.y = static_cast<int>(y);
        add(event);
        return true;
    }
    if (verb == "bdown" || verb == "bup" || verb == "click") {
        const int button = words.size() == 3 ? ButtonCode(words[2]) : -1;
        if (button < 0) {
            return false;
        }
        // Buttons act where the pointer is when their time comes.
        ws_Event event = headless_MakeEvent(verb == "bup" ? ws_Event::ButtonUp : ws_Event::ButtonDown);
        event.button = button;
        event.x = -1;
        add(event);
        if (verb == "click") {
            event.kind = ws_Event::ButtonUp;
            add(event);
        }
        return true;
    }
    if (verb == "gone" || verb == "resize") {
        long long id = 0, width = 0, height = 0;
        // "500 gone 0x20000" has three words, and a resize has five, with width and height last.
        // For gone the sizes stay 0.
        if (!number(2, &id) || (verb == "gone" ? words.size() != 3 : (words.size() != 5 || !number(3, &width) || !number(4, &height)))) {
            return false;
        }
        ws_Event event = headless_MakeEvent(verb == "gone" ? ws_Event::NativeGone : ws_Event::NativeResized);
        event.native = static_cast<std::uint32_t>(id);
        event.width = static_cast<int>(width);
        event.height = static_cast<int>(height);
        add(event);
        return true;
    }
    if ((verb == "focuslost" || verb == "closeall") && words.size() == 2) {
        add(headless_MakeEvent(verb == "focuslost" ? ws_Event::FocusLost : ws_Event::CloseAll));
        return true;
    }
    if (verb == "closehost" && words.size() == 2) {
        headless_g.script.push_back(headless_Entry{static_cast<std::uint64_t>(time), headless_Action::CloseHost, ws_Event{}, std::string()});
        return true;
    }
    if (verb == "monitors" && words.size() >= 3) {
        // The words are joined again with commas, so "A B" becomes "A,B,".
        std::string list;
        for (std::size_t i = 2; i < words.size(); ++i) {
            list += words[i] + ",";
        }
        // Parsed here only for the verdict, so a bad list is refused when the script is read; the
        // entry stores the text itself.
        if (!headless_ParseMonitors(list, nullptr)) {
            return false;
        }
        headless_g.script.push_back(headless_Entry{static_cast<std::uint64_t>(time), headless_Action::Monitors, ws_Event{}, list});
        return true;
    }
    if (verb == "waitfile" && words.size() == 3) {
        headless_g.script.push_back(headless_Entry{static_cast<std::uint64_t>(time), headless_Action::WaitFile, ws_Event{}, words[2]});
        return true;
    }
    return false;
}

bool ParseScript(const char* script)
{
    bool ok = true;
    // A bad entry is reported and skipped, and the rest are still read.
    for (const std::string& line : headless_Split(script ? script : "", ";\n")) {
        if (!ParseEntry(line)) {
            std::fprintf(stderr, "headless: cannot read input entry \"%s\"\n", line.c_str());
            ok = false;
        }
    }
    // Entries run in time order; those at the same time in script order.
    std::stable_sort(headless_g.script.begin(), headless_g.script.end(),
                     [](const headless_Entry& a, const headless_Entry& b) { return a.time < b.time; });
    return ok;
}

} // namespace

// Adds to the entries already there. False means at least one entry was refused; the good ones
// stay in the script.
bool headless_AddInput(const char* script)
{
    return ParseScript(script);
}

// Tries a single letter or digit, then the names, then F1 to F12, then a plain number; case does
// not matter. Gives -1 when nothing fits.
int headless_KeyCode(const std::string& rawName)
{
    std::string name;
    for (char c : rawName) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Virtual-key codes of letters and digits equal their ASCII capitals and digits. As this comes
    // first, "7" is the digit key, code 0x37; code 7 itself has to be written "0x7".
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) || std::isdigit(static_cast<unsigned char>(name[0])))) {
        return name[0];
    }
    static const struct {
        const char* name;
        int vk;
    } names[] = {
        {"ESCAPE", VK_ESCAPE}, {"ESC", VK_ESCAPE}, {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
        {"SPACE", VK_SPACE}, {"TAB", VK_TAB}, {"BACK", VK_BACK}, {"LEFT", VK_LEFT}, {"UP", VK_UP},
        {"RIGHT", VK_RIGHT}, {"DOWN", VK_DOWN}, {"SHIFT", VK_SHIFT}, {"CTRL", VK_CONTROL},
        {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU}, {"MENU", VK_MENU}, {"HOME", VK_HOME}, {"END", VK_END},
        {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            return entry.vk;
        }
    }
    // "F5" gives VK_F1 + 4. "F13" is out of range here and is no number below either, so it ends
    // as -1.
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        long long n = 0;
        if (headless_ParseNumber(name.substr(1), &n) && n >= 1 && n <= 12) {
            return VK_F1 + static_cast<int>(n) - 1;
        }
    }
    long long code = 0;
    // Only codes 1 to 255 pass, so "27" gives the same key as "ESC".
    if (headless_ParseNumber(rawName, &code) && code > 0 && code < 256) {
        return static_cast<int>(code);
    }
    return -1;
}
