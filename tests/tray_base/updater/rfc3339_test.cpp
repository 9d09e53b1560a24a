/*
 * Pins down parse_rfc3339 from both sides: a table of texts with the values they must give, and a
 * list of near misses that must give no value. An accepted row holds the instant in UTC and, apart
 * from it, the fraction and the signed offset, so a parser that ignored the offset or applied it
 * the wrong way round would fail on the instant alone. One loop covers many inputs in both tests,
 * so the text goes into the failure message.
 */
#include "tray_base/updater/rfc3339.hpp"

#include <gtest/gtest.h>

namespace quillmere::tray_base::updater {
namespace {

using namespace std::chrono;

struct Valid {
  const char* text;
  // The offset is already taken off: 12:30 at +02:00 is 10:30, and 23:00 at -01:00 is midnight of
  // the next day.
  sys_seconds utc;
  std::uint32_t nanoseconds;
  // The sign covers hours and minutes alike: -05:30 is -(5 * 60 + 30) = -330.
  int offset_minutes;
};

constexpr sys_days day(int y, unsigned m, unsigned d) {
  return sys_days(year(y) / month(m) / d);
}

TEST(Rfc3339, ReadsDateTimesWithTheirOffsetsAndFractions) {
  const Valid cases[] = {
      {"2024-05-01T12:30:00Z", day(2024, 5, 1) + 12h + 30min, 0, 0},
      {"2024-05-01t12:30:00z", day(2024, 5, 1) + 12h + 30min, 0, 0},
      {"2024-05-01T12:30:00+02:00", day(2024, 5, 1) + 10h + 30min, 0, 120},
      {"2024-05-01T00:15:00-05:30", day(2024, 5, 1) + 5h + 45min, 0, -330},
      {"2024-05-01T23:00:00-01:00", day(2024, 5, 2), 0, -60},
      {"2024-05-01T12:30:00.5Z", day(2024, 5, 1) + 12h + 30min, 500'000'000, 0},
      {"2024-05-01T12:30:00.123456789123Z", day(2024, 5, 1) + 12h + 30min, 123'456'789, 0},
      {"2024-02-29T00:00:00Z", day(2024, 2, 29), 0, 0},
      {"2000-02-29T00:00:00Z", day(2000, 2, 29), 0, 0},
      {"0000-01-01T00:00:00Z", day(0, 1, 1), 0, 0},
      {"9999-12-31T23:59:59Z", day(9999, 12, 31) + 23h + 59min + 59s, 0, 0},
      // Leap seconds, which fall at 23:59:60 UTC whatever the local offset.
      {"1990-12-31T23:59:60Z", day(1991, 1, 1), 0, 0},
      {"1990-12-31T15:59:60-08:00", day(1991, 1, 1), 0, -480},
  };
  for (const auto& c : cases) {
    const auto t = parse_rfc3339(c.text);
    // Fatal, because the lines below read through t.
    ASSERT_TRUE(t) << c.text << ": " << t.error();
    EXPECT_EQ(t->utc, c.utc) << c.text;
    EXPECT_EQ(t->nanoseconds, c.nanoseconds) << c.text;
    EXPECT_EQ(t->offset_minutes, c.offset_minutes) << c.text;
  }
}

TEST(Rfc3339, RefusesAnythingElse) {
  // 1900 is no leap year, unlike 2000 above, and a second of 60 is refused at 12:30 UTC though
  // accepted at 23:59 UTC.
  for (const char* text : {"",
                           "2024-05-01",  // a date without a time
                           "2024-05-01T12:30Z",
                           "2024-05-01T12:30:00",
                           "2024-05-01 12:30:00Z",
                           "2024-05-01T12:30:00ZZ",
                           "2024-05-01T12:30:00.Z",
                           "2024-05-01T12:30:00+0200",
                           "2024-05-01T12:30:00+02",
                           "2024-5-01T12:30:00Z",
                           "24-05-01T12:30:00Z",
                           "2024-13-01T00:00:00Z",
                           "2024-00-01T00:00:00Z",
                           "2024-04-31T00:00:00Z",
                           "2023-02-29T00:00:00Z",
                           "1900-02-29T00:00:00Z",
                           "2024-05-00T00:00:00Z",
                           "2024-05-01T24:00:00Z",
                           "2024-05-01T12:60:00Z",
                           "2024-05-01T12:30:61Z",
                           "2024-05-01T12:30:60Z",
                           "2024-05-01T12:30:00+24:00",
                           "2024-05-01T12:30:00+02:60",
                           " 2024-05-01T12:30:00Z",
                           "2024-05-01T12:30:00Z ",
                           "2024-05-01T12:30:00,5Z",
                           "２０２４-05-01T12:30:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(text)) << text;
  }
}

}  // namespace
}  // namespace quillmere::tray_base::updater
