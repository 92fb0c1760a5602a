// The start-up rules as the Windows compiler builds them, and the argument conversion against the
// system's own strict converter.
#include <windows.h>

#include "host_core.h"
#include "wintest.h"

WT_TEST(placementOnScaledMonitors) {
    struct Row {
        unsigned dpi;
        host::Placement expected;
    };
    // At 120 dpi the factor is 1.25: 30 becomes 37.5 and is cut to 37, while 1180 gives exactly
    // 1475.
    for (const Row& r : {Row{96, {30, 30, 1180, 780}}, Row{120, {37, 37, 1475, 975}}, Row{144, {45, 45, 1770, 1170}}})
        WT_CHECK(host::scaleToDpi({30, 30, 1180, 780}, r.dpi) == r.expected);
}

WT_TEST(conversionAgreesWithTheSystem) {
    // The last three are broken UTF-16: a high surrogate at the end, a low one alone and two highs
    // in a row.
    const std::wstring texts[] = {L"",         L"--hidden", L"组队 名单",   L"a\U0001F600b",
                                  L"ab\xD83D", L"\xDE00x",  L"\xD83D\xD83D"};
    for (const std::wstring& t : texts) {
        std::string system;
        // The strict flag makes the call return 0 for a lone surrogate, so the expected text stays
        // empty, just as for empty input.
        const int n =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, t.data(), int(t.size()), nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            system.resize(n);
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, t.data(), int(t.size()), system.data(), n, nullptr,
                                nullptr);
        }
        // wchar_t has 16 bits on Windows, so this copies the units unchanged, broken ones
        // included.
        const std::u16string u16(t.begin(), t.end());
        WT_CHECK_EQ(host::utf8FromUtf16(u16), system);
    }
}
