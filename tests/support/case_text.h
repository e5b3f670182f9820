#pragma once

#include <string>
#include <string_view>

namespace quorvel::testing {

// A text field of a test case as its printed parameter shows it. CTest appends the printed parameter to the
// test's name, so it stays on one line, in plain ASCII, without what CMake lists or gtest's listing take
// apart (; [ ] #); quoted so that an empty or blank text still shows.
inline std::string caseText(std::string_view text) {
    std::string shown = "'";
    for (const char c : text) {
        const bool plain = c >= ' ' && c <= '~' && c != ';' && c != '[' && c != ']' && c != '#';
        shown += plain ? c : '?';
    }
    return shown + "'";
}

}  // namespace quorvel::testing
