#pragma once

// A tiny test harness for the Win32 side, run under Wine: no Qt, no third-party code.
//
//   #include "wintest.h"
//   WT_TEST(registryRoundTrip) {
//       WT_CHECK(writeValue(L"x", 1));
//       WT_CHECK_EQ(readValue(L"x"), 1u);
//       WT_REQUIRE(handle != nullptr);   // stops this test case on failure
//   }
//
// Every WT_TEST of the program runs in the order written; a test program passes when every check
// held. `program.exe name...` runs only the named cases.

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace wintest {

using TestFn = void (*)();

struct Registrar {
    Registrar(const char* name, TestFn fn);
};

// Thrown by WT_REQUIRE to end the current case.
struct RequireFailed {};

void fail(const char* file, int line, const std::string& what);

std::string narrow(std::wstring_view text);

template <typename T>
std::string show(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
        return "L\"" + narrow(std::wstring_view(value)) + "\"";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return "\"" + std::string(std::string_view(value)) + "\"";
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

// The path of the running test program's folder, with a trailing backslash.
std::wstring programFolder();

}  // namespace wintest

#define WT_CONCAT_(a, b) a##b
#define WT_CONCAT(a, b) WT_CONCAT_(a, b)

#define WT_TEST(name)                                                             \
    static void name();                                                           \
    static const ::wintest::Registrar WT_CONCAT(wtRegistrar_, name)(#name, name); \
    static void name()

#define WT_CHECK(cond) ((cond) ? (void)0 : ::wintest::fail(__FILE__, __LINE__, "WT_CHECK(" #cond ")"))

#define WT_REQUIRE(cond)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            ::wintest::fail(__FILE__, __LINE__, "WT_REQUIRE(" #cond ")"); \
            throw ::wintest::RequireFailed{};                             \
        }                                                                 \
    } while (0)

#define WT_CHECK_EQ(actual, expected)                                                                  \
    do {                                                                                               \
        const auto& wtActual_ = (actual);                                                              \
        const auto& wtExpected_ = (expected);                                                          \
        if (!(wtActual_ == wtExpected_))                                                               \
            ::wintest::fail(__FILE__, __LINE__,                                                        \
                            "WT_CHECK_EQ(" #actual ", " #expected "): " + ::wintest::show(wtActual_) + \
                                " != " + ::wintest::show(wtExpected_));                                \
    } while (0)
