/*
 * Runs registered test cases in turn and reduces their outcome to PASS or FAIL lines and an exit
 * code. Static registrars fill the case list before main walks it. Failed checks raise a shared
 * counter, which main clears ahead of each case; an exception ends just the case that threw it.
 */
#include "wintest.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace wintest {

namespace {

struct Case {
    const char* name;
    TestFn fn;
};

// Built on first call, so registrars in other source files can add to it during static
// initialization, whatever their order.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

int failuresInCase = 0;

}  // namespace

Registrar::Registrar(const char* name, TestFn fn) {
    cases().push_back({name, fn});
}

void fail(const char* file, int line, const std::string& what) {
    ++failuresInCase;
    std::fprintf(stdout, "    %s:%d: %s\n", file, line, what.c_str());
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // A truncated path returns the full buffer size, so only a smaller n is complete;
        // otherwise 260 characters grow to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace wintest

int main(int argc, char** argv) {
    using namespace wintest;
    // Console output in test logs must not wait in a buffer when a case hangs or crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int failedCases = 0;
    int ran = 0;
    for (const Case& c : cases()) {
        if (argc > 1) {
            bool wanted = false;
            for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
            if (!wanted) continue;
        }
        ++ran;
        failuresInCase = 0;
        // RequireFailed adds nothing here, as WT_REQUIRE has already called fail.
        try {
            c.fn();
        } catch (const RequireFailed&) {
        } catch (const std::exception& e) {
            fail("?", 0, std::string("exception: ") + e.what());
        } catch (...) {
            fail("?", 0, "unknown exception");
        }
        std::fprintf(stdout, "%s %s\n", failuresInCase ? "FAIL" : "PASS", c.name);
        if (failuresInCase) ++failedCases;
    }
    std::fprintf(stdout, "%d of %d cases passed\n", ran - failedCases, ran);
    // Running no case counts as failure, so a mistyped name exits 1.
    return failedCases == 0 && ran > 0 ? 0 : 1;
}
