// RFC 3339 date-time: full-date "T" full-time, where full-time is partial-time and an offset
// ("Z" or +hh:mm / -hh:mm). "t", "z" and a space in place of "T" are accepted, as the RFC allows.
#include <charconv>

#include "update/manifest.hpp"

namespace korvo::update {
namespace {

using common::fail;

// A cursor over the caller's text, which must outlive it. `pos_` moves forward only and never
// passes the end. peek() has no bounds check of its own, so at_end() has to be asked first.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    common::result<int> digits(int count) {
        // Tests the remaining length before reading, so "7" where two digits are due is a
        // premature end, not an invalid character. The subtraction cannot wrap, as `pos_` is at
        // most the size.
        if (text_.size() - pos_ < static_cast<std::size_t>(count)) return fail("premature end of input");
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text_[pos_++];
            if (c < '0' || c > '9') return fail("input contains invalid characters");
            value = value * 10 + (c - '0');
        }
        return value;
    }

    common::result<void> literal(std::string_view accepted) {
        if (at_end()) return fail("premature end of input");
        // `accepted` is a set of alternatives, not a sequence: "Tt " consumes one character that
        // may be any of the three.
        if (accepted.find(text_[pos_]) == std::string_view::npos) return fail("input contains invalid characters");
        ++pos_;
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must already be known to lie in 1 to 12, as it indexes the table; the caller's range
    // check tests it first and relies on `||` stopping there.
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

}  // namespace

common::result<DateTime> parse_rfc3339(std::string_view text) {
    Reader in(text);
// `var` names the variable the macro declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN(var, expr)                   \
    auto var##_r = (expr);                      \
    if (!var##_r) return fail(var##_r.error()); \
    const int var = *var##_r
// NOLINTEND(bugprone-macro-parentheses)
#define TRY(expr) \
    if (auto r_ = (expr); !r_) return fail(r_.error())

    // The fields are only read here and their ranges are tested after the whole text has been
    // consumed, so month 13 followed by a malformed time is reported as malformed.
    TRY_ASSIGN(year, in.digits(4));
    TRY(in.literal("-"));
    TRY_ASSIGN(month, in.digits(2));
    TRY(in.literal("-"));
    TRY_ASSIGN(day, in.digits(2));
    TRY(in.literal("Tt "));
    TRY_ASSIGN(hour, in.digits(2));
    TRY(in.literal(":"));
    TRY_ASSIGN(minute, in.digits(2));
    TRY(in.literal(":"));
    TRY_ASSIGN(second, in.digits(2));

    long long nanos = 0;
    if (!in.at_end() && in.peek() == '.') {
        ++in.pos_;
        int count = 0;
        while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
            // Digits after the ninth are consumed but dropped, which truncates and keeps `nanos`
            // below one thousand million.
            if (count < 9) nanos = nanos * 10 + (in.peek() - '0');
            ++count;
            ++in.pos_;
        }
        if (count == 0) return fail(in.at_end() ? "premature end of input" : "input contains invalid characters");
        // Scales a short fraction up to nanoseconds: ".25" leaves 25 after two digits, and seven
        // multiplications by ten make it 250000000.
        for (int i = count; i < 9; ++i) nanos *= 10;
    }

    int offset_minutes = 0;
    // The offset is mandatory, so a date and time without one is refused.
    if (in.at_end()) return fail("premature end of input");
    if (in.peek() == 'Z' || in.peek() == 'z') {
        ++in.pos_;
    } else {
        const char sign = in.peek();
        TRY(in.literal("+-"));
        TRY_ASSIGN(offset_hour, in.digits(2));
        TRY(in.literal(":"));
        TRY_ASSIGN(offset_minute, in.digits(2));
        if (offset_hour > 23 || offset_minute > 59) return fail("input is out of range");
        // The sign covers hours and minutes together: "-05:30" gives -330.
        offset_minutes = (offset_hour * 60 + offset_minute) * (sign == '-' ? -1 : 1);
    }
    if (!in.at_end()) return fail("trailing input");
#undef TRY
#undef TRY_ASSIGN

    // A leap second (":60") is read as the last second of its minute carried into the next.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return fail("input is out of range");
    }
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
    // Whole seconds: nanoseconds since 1970 cannot hold years far from it.
    const sys_seconds local = date + hours{hour} + minutes{minute} + seconds{second};
    // Subtracting the offset turns local time into UTC: 01:00 at +02:00 becomes 23:00 of the day
    // before. The offset is stored as well, so the local time can be recovered.
    return DateTime{local - minutes{offset_minutes}, nanoseconds{nanos}, minutes{offset_minutes}};
}

}  // namespace korvo::update
