// The date and time formatter: every token of the format language as a row
// of (format, moment, text), with separators and AM/PM texts that differ
// from the letters of the format so that a wrong source shows.
#include "executor/date_time_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/text.h"

namespace qiv {
namespace {

CivilDateTime At(int hour, int minute, int second) {
    CivilDateTime when;
    when.Year = 2009;
    when.Month = 3;
    when.Day = 7;
    when.DayOfWeek = 7;  // a Saturday
    when.Hour = hour;
    when.Minute = minute;
    when.Second = second;
    return when;
}

DateTimeFormats TestFormats() {
    DateTimeFormats formats;
    formats.DateSeparator = u'-';
    formats.TimeSeparator = u'.';
    formats.TimeAMString = u"a.m.";
    formats.TimePMString = u"p.m.";
    formats.ShortDateFormat = u"M/d/yyyy";
    formats.LongDateFormat = u"dddd, MMMM d, yyyy";
    formats.ShortTimeFormat = u"h:nn AMPM";
    formats.LongTimeFormat = u"h:nn:ss AMPM";
    return formats;
}

struct FormatCase {
    const char16_t* format;
    CivilDateTime when;
    const char16_t* expected;
};

void CheckCases(const std::vector<FormatCase>& cases, const DateTimeFormats& formats = TestFormats()) {
    for (const FormatCase& c : cases)
        EXPECT_EQ(ToUtf8(FormatDateTimeText(c.format, c.when, formats)), ToUtf8(c.expected))
            << "format \"" << ToUtf8(c.format) << "\"";
}

const CivilDateTime kAfternoon = At(15, 4, 5);

CivilDateTime WithMilliseconds(CivilDateTime when, int millisecond) {
    when.Millisecond = millisecond;
    return when;
}

// Fixed moments for the tokens that name other formats or show the
// milliseconds: midnight (with and without milliseconds), noon, a morning
// and a date before 2000 on another weekday.
const CivilDateTime kAfternoonMs = WithMilliseconds(kAfternoon, 7);
const CivilDateTime kMidnight = At(0, 0, 0);
const CivilDateTime kHalfPastMidnightMs = WithMilliseconds(At(0, 0, 0), 500);
const CivilDateTime kNoon = At(12, 0, 0);
const CivilDateTime kMorningMs = WithMilliseconds(At(9, 5, 0), 45);
const CivilDateTime kBefore2000 = [] {
    CivilDateTime when = At(9, 40, 59);
    when.Year = 1987;
    when.Month = 11;
    when.Day = 23;
    when.DayOfWeek = 2;  // a Monday
    when.Millisecond = 123;
    return when;
}();

TEST(DateTimeFormatTest, DateTokens) {
    CivilDateTime lateInYear = At(15, 4, 5);
    lateInYear.Year = 2010;
    lateInYear.Month = 12;
    lateInYear.Day = 25;
    lateInYear.DayOfWeek = 1;  // a Sunday
    CheckCases({
        {u"d", kAfternoon, u"7"},
        {u"dd", kAfternoon, u"07"},
        {u"ddd", kAfternoon, u"Sat"},
        {u"dddd", kAfternoon, u"Saturday"},
        {u"dd ddd", lateInYear, u"25 Sun"},
        {u"m", kAfternoon, u"3"},
        {u"mm", kAfternoon, u"03"},
        {u"mmm", kAfternoon, u"Mar"},
        {u"mmmm", kAfternoon, u"March"},
        {u"mmm mm", lateInYear, u"Dec 12"},
        {u"mmmmm", kAfternoon, u"March"},  // the whole run is one token
        {u"y", kAfternoon, u"09"},
        {u"yy", kAfternoon, u"09"},
        {u"yyy", kAfternoon, u"2009"},
        {u"yyyy", kAfternoon, u"2009"},
        {u"D/M/YYYY", kAfternoon, u"7-3-2009"},
        {u"Dd", kAfternoon, u"77"},  // a change of letter case starts a new token
        {u"MMMM d, yyyy", kAfternoon, u"March 7, 2009"},
    });
}

TEST(DateTimeFormatTest, TimeTokens) {
    const CivilDateTime morning = At(9, 40, 59);
    CheckCases({
        {u"h", kAfternoon, u"15"},
        {u"hh", morning, u"09"},
        {u"h", morning, u"9"},
        {u"hhh", morning, u"09"},  // more letters give two digits, no second token
        {u"n", kAfternoon, u"4"},
        {u"nn", kAfternoon, u"04"},
        {u"nnn", kAfternoon, u"04"},
        {u"s", kAfternoon, u"5"},
        {u"ss", kAfternoon, u"05"},
        {u"sss", kAfternoon, u"05"},
        {u"h:nn:ss", kAfternoon, u"15.04.05"},
        {u"HH:NN:SS", morning, u"09.40.59"},
    });
}

// "m" is the minute only right after an hour token: separators and quoted
// text between keep the rule, another letter ends it, and only one "m"
// token takes it.
TEST(DateTimeFormatTest, MinuteAfterHour) {
    CheckCases({
        {u"h:m", kAfternoon, u"15.4"},
        {u"hh:mm", kAfternoon, u"15.04"},
        {u"hh:mmm", kAfternoon, u"15.04"},
        {u"h'h'm", kAfternoon, u"15h4"},
        {u"h:m:m", kAfternoon, u"15.4.3"},
        {u"hxm", kAfternoon, u"15x3"},
        {u"h:s:m", kAfternoon, u"15.5.3"},
        {u"m h", kAfternoon, u"3 15"},
        {u"h m/d", kAfternoon, u"15 4-7"},
    });
}

TEST(DateTimeFormatTest, TwelveHourClock) {
    const CivilDateTime midnight = At(0, 5, 0);
    const CivilDateTime noon = At(12, 0, 0);
    const CivilDateTime morning = At(9, 40, 59);
    CheckCases({
        {u"am/pm", kAfternoon, u"pm"},
        {u"am/pm", morning, u"am"},
        {u"AM/PM", kAfternoon, u"PM"},
        {u"Am/Pm", midnight, u"Am"},
        {u"a/p", kAfternoon, u"p"},
        {u"A/P", morning, u"A"},
        {u"ampm", kAfternoon, u"p.m."},
        {u"AMPM", morning, u"a.m."},
        {u"h AMPM", kAfternoon, u"3 p.m."},
        {u"h AMPM", midnight, u"12 a.m."},
        {u"h ampm", noon, u"12 p.m."},
        {u"hh:nn a/p", morning, u"09.40 a"},
        {u"h:nn am/pm", kAfternoon, u"3.04 pm"},
        {u"h", midnight, u"0"},
        // An AM/PM token before the hour switches it too.
        {u"AMPM h", kAfternoon, u"p.m. 3"},
        // Ahead of the hour only the first "a" counts, and a quoted one
        // does not.
        {u"h ax ampm", kAfternoon, u"15 ax p.m."},
        {u"h 'ampm'", kAfternoon, u"15 ampm"},
        // The search ahead stops at the next hour token.
        {u"h h ampm", kAfternoon, u"15 3 p.m."},
        // An "a" that starts no AM/PM token is copied.
        {u"a", kAfternoon, u"a"},
    });
}

// ddddd and dddddd are the short and long date formats, t and tt the short
// and long time formats, c the short date and, unless the time is
// 00:00:00 (the milliseconds aside), a space and the long time.
TEST(DateTimeFormatTest, TokensNamingAFormat) {
    CheckCases({
        {u"ddddd", kAfternoon, u"3-7-2009"},
        {u"ddddd", kBefore2000, u"11-23-1987"},
        {u"dddddd", kAfternoon, u"Saturday, March 7, 2009"},
        {u"dddddd", kBefore2000, u"Monday, November 23, 1987"},
        {u"ddddddd", kMidnight, u"Saturday, March 7, 2009"},
        {u"'on' dddddd", kNoon, u"on Saturday, March 7, 2009"},
        {u"c", kAfternoonMs, u"3-7-2009 3.04.05 p.m."},
        {u"c", kMidnight, u"3-7-2009"},
        {u"c", kHalfPastMidnightMs, u"3-7-2009"},
        {u"c", kNoon, u"3-7-2009 12.00.00 p.m."},
        {u"C", kBefore2000, u"11-23-1987 9.40.59 a.m."},
        {u"cc", kMorningMs, u"3-7-2009 9.05.00 a.m."},  // the whole run is one token
        {u"t", kAfternoon, u"3.04 p.m."},
        {u"t", kMidnight, u"12.00 a.m."},
        {u"T", kNoon, u"12.00 p.m."},
        {u"tt", kAfternoon, u"3.04.05 p.m."},
        {u"tt", kMidnight, u"12.00.00 a.m."},
        {u"ttt", kBefore2000, u"9.40.59 a.m."},
        {u"t tt", kMorningMs, u"9.05 a.m. 9.05.00 a.m."},
    });
}

TEST(DateTimeFormatTest, MillisecondsAndDayNames) {
    CheckCases({
        {u"z", kAfternoonMs, u"7"},
        {u"z", kMorningMs, u"45"},
        {u"z", kBefore2000, u"123"},
        {u"Z", kMidnight, u"0"},
        {u"zz", kMorningMs, u"045"},
        {u"zzz", kAfternoonMs, u"007"},
        {u"zzz", kMidnight, u"000"},
        {u"ZZZ", kHalfPastMidnightMs, u"500"},
        {u"zzzz", kBefore2000, u"123"},
        {u"hh:nn:ss.zzz", kAfternoonMs, u"15.04.05.007"},
        {u"hh:nn:ss.zzz", kBefore2000, u"09.40.59.123"},
        {u"ss.z", kHalfPastMidnightMs, u"00.500"},
        {u"aaa", kAfternoon, u"Sat"},
        {u"aaa", kBefore2000, u"Mon"},
        {u"aaaa", kAfternoon, u"Saturday"},
        {u"AaAa", kBefore2000, u"Monday"},  // any case
        {u"aaaaa", kAfternoon, u"Saturdaya"},
        {u"aa", kAfternoon, u"aa"},
        // A day name ahead is the first "a": the hour stays on 24 hours.
        {u"h aaa ampm", kAfternoon, u"15 Sat p.m."},
    });
}

// A named format is formatted on its own: the last token and the 12-hour
// clock neither reach into it nor come out of it, and a format named
// inside a named one gives nothing (a DATEFORMAT of "c" or "ddddd" names
// itself).
TEST(DateTimeFormatTest, NamedFormatsKeepTheirOwnTokenState) {
    DateTimeFormats formats = TestFormats();
    formats.ShortDateFormat = u"h";
    formats.LongDateFormat = u"d 'de' mmmm";
    formats.ShortTimeFormat = u"h:nn";
    CheckCases(
        {
            {u"ampm t", kAfternoon, u"p.m. 15.04"},
            {u"h ddddd m", kAfternoon, u"15 15 3"},
            {u"dddddd", kBefore2000, u"23 de November"},
        },
        formats);
    CheckCases({{u"tt h", kAfternoon, u"3.04.05 p.m. 15"}});

    DateTimeFormats selfNamed = TestFormats();
    selfNamed.ShortDateFormat = u"c";
    selfNamed.LongDateFormat = u"dddddd";
    selfNamed.ShortTimeFormat = u"t";
    selfNamed.LongTimeFormat = u"tt";
    CheckCases(
        {
            {u"c", kAfternoon, u"  "},  // the short date's own c gives its space only
            {u"c", kMidnight, u""},
            {u"ddddd", kAfternoon, u" "},
            {u"ddddd", kMidnight, u""},
            {u"dddddd", kAfternoon, u""},
            {u"t", kAfternoon, u""},
            {u"tt", kAfternoon, u""},
        },
        selfNamed);
    DateTimeFormats shortDateNamesItself = TestFormats();
    shortDateNamesItself.ShortDateFormat = u"c";
    CheckCases({{u"c", kAfternoon, u"  3.04.05 p.m."}, {u"ddddd", kNoon, u" "}}, shortDateNamesItself);
}

TEST(DateTimeFormatTest, SeparatorsQuotesAndOtherCharacters) {
    DateTimeFormats noSeparators = TestFormats();
    noSeparators.DateSeparator = 0;
    noSeparators.TimeSeparator = 0;
    CheckCases({
        {u"/", kAfternoon, u"-"},
        {u":", kAfternoon, u"."},
        {u"'d/m'", kAfternoon, u"d/m"},
        {u"\"mmmm\" d", kAfternoon, u"mmmm 7"},
        {u"'it''s'", kAfternoon, u"its"},
        {u"\"a'b\"", kAfternoon, u"a'b"},
        {u"d 'open", kAfternoon, u"7 open"},
        {u"d.m-y ,#", kAfternoon, u"7.3-09 ,#"},
        {u"", kAfternoon, u""},
    });
    CheckCases({{u"d/m h:nn", kAfternoon, u"73 1504"}}, noSeparators);
}

}  // namespace
}  // namespace qiv
