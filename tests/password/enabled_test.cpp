// Whether password protection is on, from the one registry value. The same
// table runs on our registry and, in the Windows build, on the real one.
#include "host/password.h"
#include "tests/password/registry_script.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "platform/system/system_testing.h"
#endif

namespace {

// Writes one registry value in many shapes and checks whether IsPasswordEnabled counts it as on.
// The fixture opens a regscript session before each test and ends it afterwards, and Describe
// labels the table rounds in failure messages. In the cases tried the type makes no difference:
// one to four bytes with a nonzero one among them mean on, and anything else means off.
const char* const desktop = "Control Panel\\desktop";
const char* const valueName = "ScreenSaveUsePassword";

class PasswordEnabled : public testing::Test {
protected:
    void SetUp() override { regscript::Begin(); }
    void TearDown() override { regscript::End(); }
};

std::string Describe(DWORD type, const std::vector<BYTE>& data)
{
    std::string out = "type " + std::to_string(type) + ", bytes";
    for (BYTE b : data) {
        out += ' ' + std::to_string(b);
    }
    return out;
}

TEST_F(PasswordEnabled, MissingValueIsOff)
{
    ASSERT_TRUE(regscript::Delete(desktop, valueName));
    EXPECT_EQ(IsPasswordEnabled(), 0);
}

TEST_F(PasswordEnabled, OnlyANonzeroValueOfAtMostFourBytesIsOn)
{
    const struct {
        DWORD type;
        std::vector<BYTE> data;
        int expected;
    } cases[] = {
        {REG_DWORD, {0, 0, 0, 0}, 0},
        {REG_DWORD, {1, 0, 0, 0}, 1},
        {REG_DWORD, {0, 0, 0, 1}, 1},  // the high byte counts as well
        {REG_SZ, {'0', 0}, 1},         // the digit zero is not a zero byte
        {REG_SZ, {0}, 0},
        {REG_BINARY, {0, 0, 1}, 1},
        {REG_BINARY, {0, 0, 0}, 0},
        {REG_BINARY, {1, 1, 1, 1, 1}, 0},  // longer than the integer: the read fails
        {REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {REG_DWORD, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.type, c.data));
        ASSERT_TRUE(regscript::Set(desktop, valueName, c.type, c.data));
        EXPECT_EQ(IsPasswordEnabled(), c.expected);
    }
}

TEST_F(PasswordEnabled, EveryTypeReadsTheSameWayAtLengthsZeroToFive)
{
    for (DWORD type : {DWORD{REG_NONE}, DWORD{REG_BINARY}, DWORD{REG_DWORD}, DWORD{0x99}}) {
        for (std::size_t length = 0; length <= 5; ++length) {
            std::vector<BYTE> data(length, 0);
            if (length > 0) {
                // Only the last byte is nonzero, so each length from 1 to 4 proves that its final
                // byte is read. Length 3, for example, gives 0, 0, 0x30 and counts as on, while
                // length 5 is too long and counts as off.
                data[length - 1] = 0x30;
            }
            SCOPED_TRACE(Describe(type, data));
            ASSERT_TRUE(regscript::Set(desktop, valueName, type, data));
            EXPECT_EQ(IsPasswordEnabled(), length >= 1 && length <= 4 ? 1 : 0);
        }
    }
}

#ifndef _WIN32
TEST_F(PasswordEnabled, AKeyThatMayOnlyBeReadStillCounts)
{
    ASSERT_TRUE(regscript::Set(desktop, valueName, REG_DWORD, {1, 0, 0, 0}));
    sys_SetRegistryReadOnly(true);
    EXPECT_EQ(IsPasswordEnabled(), 1);
    HKEY key;
    // Shows that the read-only switch is in force: asking for full access is refused, so the read
    // above must have got by with less.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, desktop, 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
}

TEST_F(PasswordEnabled, MissingKeyIsOffAndNothingStaysOpen)
{
    EXPECT_EQ(IsPasswordEnabled(), 0);
    ASSERT_TRUE(regscript::Set(desktop, valueName, REG_DWORD, {1, 0, 0, 0}));
    EXPECT_EQ(IsPasswordEnabled(), 1);
    // By now one call has found no key and one has read the value, so neither path may have left a
    // key open.
    EXPECT_EQ(sys_OpenRegistryKeys(), 0);
}
#endif

} // namespace
