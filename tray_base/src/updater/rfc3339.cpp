/*
 * Turns a date-time string into a Timestamp of UTC seconds, nanoseconds and an offset in minutes,
 * or into an error that quotes the input. parse_rfc3339 walks the text once from left to right
 * through a Reader, whose position only moves forward, so each check relies on the earlier ones
 * having consumed their part. Fields are range-checked before the calendar arithmetic, and only
 * then is the offset subtracted.
 */
#include "tray_base/updater/rfc3339.hpp"

namespace quillmere::tray_base::updater {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `count` digits.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool either(char a, char b) { return literal(a) || literal(b); }
  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Does no bounds check, so a caller must first have seen at_digit() return true.
  char next() { return text_[pos_++]; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return std::unexpected("`" + std::string(text) +
                           "` is not an RFC 3339 date-time: " + std::string(why));
  };
  Reader r(text);
  int year, month, day, hour, minute, second;
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') ||
      !r.digits(2, day)) {
    return invalid("expected a date as YYYY-MM-DD");
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(day)};
  if (!date.ok()) return invalid("no such day");
  if (!r.either('T', 't')) return invalid("expected \"T\" and a time after the date");
  if (!r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':') ||
      !r.digits(2, second)) {
    return invalid("expected a time as HH:MM:SS");
  }
  if (hour > 23 || minute > 59 || second > 60) return invalid("time out of range");

  std::uint32_t nanoseconds = 0;
  if (r.literal('.')) {
    if (!r.at_digit()) return invalid("expected digits after the decimal point");
    std::uint32_t scale = 100'000'000;
    while (r.at_digit()) {
      // ".25" adds 2 * 100,000,000 and 5 * 10,000,000, giving 250,000,000. After nine digits scale
      // is 0, so a tenth adds nothing.
      nanoseconds += static_cast<std::uint32_t>(r.next() - '0') * scale;
      scale /= 10;  // digits past nanoseconds are read and dropped
    }
  }

  int offset = 0;
  if (!r.either('Z', 'z')) {
    int sign;
    if (r.literal('+')) {
      sign = 1;
    } else if (r.literal('-')) {
      sign = -1;
    } else {
      return invalid("expected \"Z\" or an offset as +HH:MM or -HH:MM");
    }
    int off_hour, off_minute;
    if (!r.digits(2, off_hour) || !r.literal(':') || !r.digits(2, off_minute)) {
      return invalid("expected an offset as +HH:MM or -HH:MM");
    }
    if (off_hour > 23 || off_minute > 59) return invalid("offset out of range");
    // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    offset = sign * (off_hour * 60 + off_minute);
  }
  if (!r.done()) return invalid("unexpected text after the time");

  using namespace std::chrono;
  // Second 60 is computed as 59 so that the leap-second check sees the minute it belongs to; 60
  // would already carry into the next one. The second is added back on return:
  // 2016-12-31T23:59:60Z becomes 2017-01-01T00:00:00 UTC.
  const sys_seconds local_as_utc =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second == 60 ? 59 : second);
  // A positive offset means local time is ahead, so 10:00 at +02:00 becomes 08:00 UTC.
  const sys_seconds utc = local_as_utc - minutes(offset);
  if (second == 60) {
    const auto time_of_day = hh_mm_ss(utc - floor<days>(utc));
    if (time_of_day.hours().count() != 23 || time_of_day.minutes().count() != 59) {
      return invalid("a leap second only falls at 23:59:60 UTC");
    }
  }
  return Timestamp{second == 60 ? utc + seconds(1) : utc, nanoseconds, offset};
}

}  // namespace quillmere::tray_base::updater
