// Scripted registry values for tests, in both builds: natively through our
// registry file (a fresh one per test), on Windows in the real registry,
// where every value touched is put back as it was.
#pragma once

#include "platform/win32.h"

#include <vector>

namespace regscript {

void Begin();
void End();
// Sets HKCU\<subKey> value `name` (null: the default value) to `type` and
// the exact bytes given.
bool Set(const char* subKey, const char* name, DWORD type, const std::vector<BYTE>& data);
bool Delete(const char* subKey, const char* name);

} // namespace regscript
