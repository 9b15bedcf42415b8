// A scratch folder for one test process: made under $TMPDIR (ctest sets it
// to a folder inside the build tree; /tmp without it) and removed with all
// it holds when the process ends, so tests leave nothing behind.
#pragma once
#ifndef _WIN32

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace scratch {

inline std::vector<std::string>& Made()
{
    static std::vector<std::string> folders;
    return folders;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path) == 0 ? 0 : 0;
}

inline void RemoveAll()
{
    for (const std::string& folder : Made()) {
        nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    Made().clear();
}

// A new folder named prefix-XXXXXX; the same one for every call with the
// same prefix in this process.
inline std::string Folder(const std::string& prefix)
{
    static std::vector<std::pair<std::string, std::string>> byPrefix;
    for (const auto& [known, folder] : byPrefix) {
        if (known == prefix) return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    if (Made().empty()) {
        std::atexit(RemoveAll);
    }
    Made().push_back(buffer.data());
    byPrefix.emplace_back(prefix, buffer.data());
    return buffer.data();
}

} // namespace scratch

#endif
