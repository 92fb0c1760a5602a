#pragma once

#include <QtGlobal>
#include <cmath>
#include <limits>
#include <optional>

// Arithmetic on numbers that came from outside the program (a reply, a stored file, a typed
// field). A count, sum, product or conversion of such a number never overflows: it is held at the
// ends of its type. Overflow would be undefined behaviour, and in a release build a wrong number on
// screen (a negative total, an axis reading -9223372036854775808). Use these instead of bare `+`,
// `-`, `*` and casts wherever an operand is outside input.
namespace safe {

inline constexpr qint64 kMax = std::numeric_limits<qint64>::max();
inline constexpr qint64 kMin = std::numeric_limits<qint64>::min();

constexpr qint64 add(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}

constexpr qint64 sub(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

constexpr qint64 mul(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
    return r;
}

// A real truncated toward zero to a whole number; nothing for NaN, the infinities and anything
// outside qint64 (2^63 is exact in a double, so the bounds are exact too).
inline std::optional<qint64> toInt64(double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;  // false for NaN as well
    return static_cast<qint64>(d);
}

// The same, held at the ends of qint64 instead; NaN reads as `nanValue`.
inline qint64 clampInt64(double d, qint64 nanValue = 0) {
    if (std::isnan(d)) return nanValue;
    if (const auto v = toInt64(d)) return *v;
    return d > 0 ? kMax : kMin;
}

// Rounded half away from zero, then held at the ends of qint64.
inline qint64 roundInt64(double d, qint64 nanValue = 0) {
    if (std::isnan(d)) return nanValue;
    return clampInt64(std::round(d), nanValue);
}

// A whole number held to int (sizes, pixel positions, counts handed to widgets).
constexpr int clampInt(qint64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

inline int clampInt(double d, int nanValue = 0) {
    if (std::isnan(d)) return nanValue;
    return clampInt(clampInt64(d));
}

// Whole numbers added up for their mean. The sum is kept in 128 bits, so it never needs holding:
// two values at the end of qint64 average to that value, not to half of a held sum.
class Mean {
public:
    constexpr void add(qint64 v) {
        sum_ += v;
        ++count_;
    }
    constexpr qint64 count() const { return count_; }
    // The mean plus `offset` (a whole number, so it is added exactly), rounded half away from
    // zero and held at the ends of qint64; `offset` without values.
    constexpr qint64 rounded(qint64 offset = 0) const {
        if (count_ == 0) return offset;
        const Wide total = sum_ + Wide(offset) * count_;
        Wide q = total / count_;
        const Wide r = total % count_;
        if (2 * (r < 0 ? -r : r) >= count_) q += total < 0 ? -1 : 1;
        return held(q);
    }
    // The mean cut toward zero (whole-number division that drops the remainder); 0 without values.
    constexpr qint64 truncated() const { return count_ == 0 ? 0 : held(sum_ / count_); }

private:
    __extension__ typedef __int128 Wide;
    static constexpr qint64 held(Wide v) { return v > Wide(kMax) ? kMax : v < Wide(kMin) ? kMin : qint64(v); }
    Wide sum_ = 0;
    qint64 count_ = 0;
};

}  // namespace safe
