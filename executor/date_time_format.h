// Date and time formatting as the classic runtime library defines it, with
// the process's format settings: the short and long date formats, the
// short and long time formats, the separators, the AM/PM texts and the
// month and day names.
// Portable: includes no OS header.
#pragma once

#include <array>

#include "core/text.h"

namespace qiv {

// A local calendar date and time.
struct CivilDateTime {
    int Year = 1899;
    int Month = 12;     // 1 .. 12
    int Day = 30;       // 1 .. 31
    int DayOfWeek = 7;  // 1 = Sunday .. 7 = Saturday
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;  // 0 .. 999
};

struct DateTimeFormats {
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    Text ShortDateFormat = u"M/d/yyyy";
    Text LongDateFormat = u"dddd, MMMM d, yyyy";
    Text ShortTimeFormat = u"h:nn AMPM";
    Text LongTimeFormat = u"h:nn:ss AMPM";
    Text TimeAMString = u"AM";
    Text TimePMString = u"PM";
    std::array<Text, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    std::array<Text, 12> LongMonthNames{u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                        u"July",    u"August",   u"September", u"October", u"November", u"December"};
    std::array<Text, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    std::array<Text, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};

    bool operator==(const DateTimeFormats&) const = default;
};

// Formats `when` by `format`. A token is a run of one letter repeated (in
// either case, but a run stops where the case changes): d dd (day), ddd
// and dddd (short and long day names), ddddd (the short date format) and
// dddddd or longer (the long date format), m mm (month), mmm and mmmm or
// longer (month names), yy (two digits; also y) and yyyy (four digits;
// also yyy and longer), h hh, n nn, s ss (more letters give two digits),
// z (milliseconds) and zz or longer (three digits), t (the short time
// format) and tt or longer (the long time format), c (the short date
// format, then a space and the long time format unless the time is
// 00:00:00). An m token right after an hour token (no other letter
// between) is the minute. am/pm, a/p (the letters as written) and ampm
// (the AM/PM texts) switch every later hour token to the 12-hour clock,
// and so does one of them met ahead of an hour token before any other "a"
// or hour letter; aaaa and aaa (any case) are the long and short day
// names. A format named by a token is formatted on its own (a 12-hour
// clock there ends with it), and one named inside it gives nothing. "/" is
// the date separator, ":" the time separator, text in single or double
// quotes is taken as it is; any other character is copied.
Text FormatDateTimeText(TextView format, const CivilDateTime& when, const DateTimeFormats& formats);

// The process's format settings; filled from the system's defaults (the
// executor's platform table) by the first call of the executor's loop head
// and kept unchanged for the process.
const DateTimeFormats& ProcessDateTimeFormats();

}  // namespace qiv
