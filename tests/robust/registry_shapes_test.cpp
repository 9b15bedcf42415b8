// "ScreenSaveUsePassword" in shapes a user or another program may leave it:
// strings without a terminator, every registry type with only the high
// byte of four set, and values far longer than the integer. The decision
// follows the value's bytes: at most four fill a zeroed integer from its
// low byte, nonzero is on, and a longer value makes the read fail (off).
// The other shapes (the plain types at lengths 0 to 5) are covered with
// the password check itself.
#include "host/password.h"

// The password tests' registry script, built into this executable as well.
#include "tests/password/registry_script.cpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kDesktop[] = "Control Panel\\desktop";
const char kValue[] = "ScreenSaveUsePassword";

class RegistryShapes : public testing::Test {
protected:
    void SetUp() override { regscript::Begin(); }
    void TearDown() override { regscript::End(); }

    void Expect(DWORD type, const std::vector<BYTE>& data, int expected)
    {
        std::string shape = "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes:";
        for (std::size_t i = 0; i < data.size() && i < 8; ++i) shape += " " + std::to_string(data[i]);
        SCOPED_TRACE(shape);
        ASSERT_TRUE(regscript::Set(kDesktop, kValue, type, data));
        EXPECT_EQ(IsPasswordEnabled(), expected);
    }
};

#ifndef _WIN32
// Windows keeps string values in UTF-16 and converts them for the ANSI
// query, so their byte counts there are not the ones stored; the rule on
// the stored bytes is ours to keep.
TEST_F(RegistryShapes, StringsWithoutATerminatorAreReadByTheirBytes)
{
    for (DWORD type : {DWORD{REG_SZ}, DWORD{REG_EXPAND_SZ}, DWORD{REG_MULTI_SZ}}) {
        for (std::size_t length = 0; length <= 6; ++length) {
            // "1234.." with no NUL anywhere: on while it fits, off beyond.
            std::vector<BYTE> digits(length);
            for (std::size_t i = 0; i < length; ++i) digits[i] = static_cast<BYTE>('1' + i);
            Expect(type, digits, length >= 1 && length <= 4 ? 1 : 0);
            // Zero bytes but the last, which is no terminator.
            std::vector<BYTE> late(length, 0);
            if (length > 0) late[length - 1] = 'x';
            Expect(type, late, length >= 1 && length <= 4 ? 1 : 0);
        }
        // A terminated string counts by its first bytes too.
        Expect(type, {'0', 0}, 1);
        Expect(type, {0, 0, 0, 0}, 0);
    }
}
#endif

TEST_F(RegistryShapes, EveryTypeWithOnlyTheHighByteSetIsOn)
{
    for (DWORD type = REG_NONE; type <= REG_QWORD; ++type) {
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK) {
            continue; // strings above, and links, which name another key
        }
        Expect(type, {0, 0, 0, 0x80}, 1);
        Expect(type, {0, 0, 0, 0}, 0);
    }
}

TEST_F(RegistryShapes, ValuesLongerThanTheIntegerAreOff)
{
    for (std::size_t length : {5u, 8u, 64u, 4096u}) {
        Expect(REG_BINARY, std::vector<BYTE>(length, 0xFF), 0);
        Expect(REG_DWORD, std::vector<BYTE>(length, 1), 0);
    }
}

} // namespace
