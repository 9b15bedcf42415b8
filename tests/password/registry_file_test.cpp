// Our registry file is untrusted input: what does not parse reads as
// missing, never as a crash or a partial value.
#ifndef _WIN32

#include "platform/system/system_testing.h"
#include "platform/win32.h"
#include "tests/password/registry_script.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

// Begin leaves JITTERSTRIKE_REGISTRY naming a path with no file behind it, so a test that writes
// nothing starts from an empty registry. End removes that same path, even when a test has pointed
// the variable elsewhere.
class RegistryFile : public testing::Test {
protected:
    void SetUp() override { regscript::Begin(); }
    void TearDown() override { regscript::End(); }

    // Replaces the whole file, so a second call in one test drops the first text. Binary mode
    // keeps \r\n and stray bytes exactly as given, and the stream closes on return, before a Read
    // can open the file.
    void Write(const std::string& text)
    {
        std::ofstream out(sys_RegistryFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // The value's bytes as "type:hex", or the error code as "error N".
    std::string Read(const char* subKey, const char* name)
    {
        HKEY key;
        LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key);
        if (status != ERROR_SUCCESS) {
            // Code 2 is ERROR_FILE_NOT_FOUND. A missing key and a missing value both come out as
            // "error 2", so callers cannot tell from the text which step failed.
            return "error " + std::to_string(status);
        }
        BYTE buffer[64];
        // Goes in as the buffer's capacity and comes back as the value's length, which bounds the
        // hex loop below.
        DWORD size = sizeof buffer;
        DWORD type = 0;
        status = RegQueryValueExA(key, name, nullptr, &type, buffer, &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            return "error " + std::to_string(status);
        }
        std::string out = std::to_string(type) + ":";
        static const char hex[] = "0123456789abcdef";
        for (DWORD i = 0; i < size; ++i) {
            // High digit first: the byte 0x0A becomes "0a", and REG_DWORD 1 reads as "4:01000000"
            // in stored byte order.
            out += hex[buffer[i] >> 4];
            out += hex[buffer[i] & 15];
        }
        return out;
    }
};

TEST_F(RegistryFile, ReadsWhatParsesAndSkipsTheRest)
{
    // Good and bad lines are interleaved so that a bad one must not disturb its neighbours. C++
    // escaping hides the real text: [Broken\\\\Key] reaches the file with two backslashes, which
    // makes an empty path part, while the desktop header has a single one.
    Write("# comment\r\n"
          "; another\n"
          "\"before\"=REG_DWORD:01000000\n"  // no key yet
          "[Control Panel\\desktop]\r\n"
          "  \"Good\" = REG_DWORD : 01000000\n"  // blank before ':' is not a type
          "\"Dword\"=REG_DWORD:01 00 00 00\r\n"
          "\"Spaced\"  =  4:0A0B\n"
          "\"Odd\"=REG_BINARY:010\n"
          "\"Split\"=REG_BINARY:0 1\n"
          "\"NotHex\"=REG_BINARY:zz\n"
          "\"Unknown\"=REG_WHATEVER:01\n"
          "\"TooBig\"=4294967296:01\n"
          "\"Unclosed=REG_DWORD:01000000\n"
          "\"Bad\\escape\"=REG_DWORD:01000000\n"
          "\"Quote\\\"and\\\\\"=REG_SZ:3000\n"
          "@=REG_SZ:4100\n"
          "\"NoEquals\" REG_DWORD:01\n"
          "\"Empty\"=REG_BINARY:\n"
          "[Broken\\\\Key]\n"
          "\"Lost\"=REG_DWORD:01000000\n"
          "[Unclosed\n"
          "\"AlsoLost\"=REG_DWORD:01000000\n"
          "[Control Panel\\desktop]\n"
          "\"Dword\"=REG_DWORD:02000000\n"
          "\"Last\"=REG_DWORD:03000000");  // no newline at the end
    const char* desk = "Control Panel\\desktop";
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"before", "error 2"},
        {"Good", "error 2"},
        {"Dword", "4:02000000"},  // the later line wins, the key sections merge
        {"Spaced", "4:0a0b"},
        {"Odd", "error 2"},
        {"Split", "error 2"},
        {"NotHex", "error 2"},
        {"Unknown", "error 2"},
        {"TooBig", "error 2"},
        {"Unclosed", "error 2"},
        {"Bad\\escape", "error 2"},
        {"Badescape", "error 2"},
        {"Quote\"and\\", "1:3000"},
        {"", "1:4100"},
        {"NoEquals", "error 2"},
        {"Empty", "3:"},
        {"Last", "4:03000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(desk, c.name), c.expected) << c.name;
    }
    // Values below a refused header are not found under any plausible spelling of that header.
    EXPECT_EQ(Read("Broken\\\\Key", "Lost"), "error 2");
    EXPECT_EQ(Read("Broken", "Lost"), "error 2");
    EXPECT_EQ(Read("Unclosed", "AlsoLost"), "error 2");
}

TEST_F(RegistryFile, WritingKeepsNamesTypesAndBytesExactly)
{
    // These bytes include a quote, a backslash and a newline, which would break a line-based file
    // if stored raw. In hex they come back as 00 ff 22 5c 0a 80.
    const std::vector<BYTE> bytes = {0, 0xFF, '"', '\\', '\n', 0x80};
    // 0xFFFFFFFF is the largest type a DWORD holds and must survive as 4294967295. The name
    // carries a quote, a backslash and '=', all of which mean something in the file's syntax.
    ASSERT_TRUE(sys_SetRegistryValue("A\\B c", "we\"ird\\ name=", 0xFFFFFFFF, bytes.data(), 6));
    // The size of 2 counts the terminator, hence 78 00 when read back. The null name written here
    // and the empty name read below address the same default value.
    ASSERT_TRUE(sys_SetRegistryValue("A\\B c", nullptr, REG_SZ, "x", 2));
    // Key and value are both looked up in a different case from the one written. The next read
    // adds a trailing backslash to the key, which is tolerated.
    EXPECT_EQ(Read("a\\b C", "WE\"IRD\\ NAME="), "4294967295:00ff225c0a80");
    EXPECT_EQ(Read("A\\B c\\", ""), "1:7800");
    ASSERT_TRUE(sys_DeleteRegistryValue("A\\B c", "we\"ird\\ name="));
    EXPECT_EQ(Read("A\\B c", "we\"ird\\ name="), "error 2");
}

TEST_F(RegistryFile, PathsWithEmptyPartsAreNotKeys)
{
    Write("[A\\B]\n\"V\"=REG_DWORD:01000000\n");
    // One trailing backslash is accepted, but a leading or doubled one leaves an empty part and
    // matches nothing.
    EXPECT_EQ(Read("A\\B", "V"), "4:01000000");
    EXPECT_EQ(Read("A\\B\\", "V"), "4:01000000");
    EXPECT_EQ(Read("A", "V"), "error 2");
    EXPECT_EQ(Read("\\A\\B", "V"), "error 2");
    EXPECT_EQ(Read("A\\\\B", "V"), "error 2");
    EXPECT_EQ(Read("AB", "V"), "error 2");  // a prefix of a name is not its parent
}

TEST_F(RegistryFile, MissingOversizedOrUnreadableFilesReadAsEmpty)
{
    EXPECT_EQ(Read("A", "V"), "error 2");  // no file at all
    // A valid value comes first and is followed by 1048577 filler bytes, one more than 1 MiB. A
    // reader that merely cut the file off at the limit would still find V, so the test shows that
    // the whole file is refused.
    std::string big = "[A]\n\"V\"=REG_DWORD:01000000\n";
    big += std::string((1 << 20) + 1, '#');
    Write(big);
    EXPECT_EQ(Read("A", "V"), "error 2");

    setenv("JITTERSTRIKE_REGISTRY", testing::TempDir().c_str(), 1);  // a directory
    EXPECT_EQ(Read("A", "V"), "error 2");
}

// A FIFO where the file should be: a read of it would wait for a writer
// that never comes. If a reader is seen waiting on it, a helper writes a
// value after a while, so a blocking read fails the test instead of hanging it.
TEST_F(RegistryFile, AFifoInItsPlaceReadsAsEmptyAtOnce)
{
    const std::string fifo = testing::TempDir() + "/registry-fifo-" + std::to_string(getpid());
    // mkfifo fails if the path exists, so a leftover from an earlier process with the same pid has
    // to go first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("JITTERSTRIKE_REGISTRY", fifo.c_str(), 1);
    std::atomic<bool> unblocked{false};
    std::atomic<bool> done{false};
    std::thread helper([&] {
        // From 1.5 s on, every reader that waits is served: each call reads the file.
        for (int i = 0; i < 120 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A non-blocking open for writing fails while nobody has the FIFO open for reading, so
            // a valid descriptor proves that a reader is there. Attempts start at i = 30, after
            // about 1.5 s, and the loop gives up after 120 rounds, about 6 s.
            const int fd = i >= 30 ? open(fifo.c_str(), O_WRONLY | O_NONBLOCK) : -1;
            if (fd >= 0) {
                unblocked = true;
                const char text[] = "[A]\n\"V\"=REG_DWORD:01000000\n";
                (void)!write(fd, text, sizeof text - 1);
                close(fd);
            }
        }
    });
    const std::string got = Read("A", "V");
    // Set before the join, so the helper leaves at its next check, some 50 ms later, rather than
    // running out its rounds.
    done = true;
    helper.join();
    EXPECT_EQ(got, "error 2");
    EXPECT_FALSE(unblocked) << "the read waited for a writer";
    // Nor does a write go into it (a write reads the file first, which
    // would hang after a read that blocked).
    if (!unblocked) {
        const DWORD one = 1;
        EXPECT_FALSE(sys_SetRegistryValue("A", "V", REG_DWORD, &one, sizeof one));
    }
    // TearDown removes the path chosen by Begin, not this one.
    std::remove(fifo.c_str());
}

TEST_F(RegistryFile, TheFileIsFoundFromTheEnvironment)
{
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv calls below may invalidate what getenv returned. The old pointers
    // are afterwards compared with null and not read again.
    std::string home = oldHome != nullptr ? oldHome : "";
    std::string config = oldConfig != nullptr ? oldConfig : "";

    EXPECT_EQ(sys_RegistryFile(), std::string(std::getenv("JITTERSTRIKE_REGISTRY")));
    // With the explicit path gone, the lookup falls back to XDG_CONFIG_HOME and then to HOME.
    unsetenv("JITTERSTRIKE_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(sys_RegistryFile(), "/cfg/jitterstrike/registry");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as relative ones must be
    EXPECT_EQ(sys_RegistryFile(), "/home/u/.config/jitterstrike/registry");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // With no variable left there is no path at all, and opening a key then reports a missing key
    // like any other.
    EXPECT_EQ(sys_RegistryFile(), "");
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);

    // A variable that was unset at the start stays unset, as both were removed above.
    if (oldHome != nullptr) {
        setenv("HOME", home.c_str(), 1);
    }
    if (oldConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
}

TEST_F(RegistryFile, MangledFilesNeverCrashOrOverRead)
{
    const std::string good = "[Control Panel\\desktop]\n"
                             "\"ScreenSaveUsePassword\"=REG_DWORD:01000000\n"
                             "\"S\"=REG_SZ:3000\n"
                             "@=1:41\n";
    // The fixed seed makes each run produce the same 2000 texts, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, which is valid for an insert at the end. The
            // other two edits skip that case.
            std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0:
                text.insert(at, 1, static_cast<char>(random() % 256));
                break;
            case 1:
                if (at < text.size()) {
                    // Removes one to eight bytes; erase stops at the end of the text if fewer
                    // remain.
                    text.erase(at, 1 + random() % 8);
                }
                break;
            default:
                if (at < text.size()) {
                    text[at] = static_cast<char>(random() % 256);
                }
                break;
            }
        }
        Write(text);
        HKEY key;
        // An edit may have damaged the header, so a failed open is an accepted outcome and the
        // round just ends.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\desktop", 0, KEY_QUERY_VALUE, &key) ==
            ERROR_SUCCESS) {
            for (const char* name : {"ScreenSaveUsePassword", "S", ""}) {
                // Just large enough for the DWORD. An edit can lengthen a value, which is why
                // ERROR_MORE_DATA is allowed below.
                BYTE four[4];
                DWORD size = sizeof four;
                LSTATUS status = RegQueryValueExA(key, name, nullptr, nullptr, four, &size);
                ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ||
                            status == ERROR_MORE_DATA);
                if (status == ERROR_SUCCESS) {
                    ASSERT_LE(size, 4u);
                }
            }
            RegCloseKey(key);
        }
    }
    // Each successful open above was paired with a close, so no handle may remain after all the
    // rounds.
    EXPECT_EQ(sys_OpenRegistryKeys(), 0);
}

} // namespace

#endif
