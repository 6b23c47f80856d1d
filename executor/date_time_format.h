// Date and time formatting as the classic runtime library defines it, with
// the process's format settings: the short date format, the long time
// format, the separators, the AM/PM texts and the month and day names.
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
};

struct DateTimeFormats {
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    Text ShortDateFormat = u"M/d/yyyy";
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
};

// Formats `when` by `format`. Tokens, letters in any case: d dd (day),
// ddd dddd (day names), m mm (month; minutes right after an hour token),
// mmm mmmm (month names), yy yyyy (year; up to two y give two digits),
// h hh, n nn, s ss, am/pm, a/p, ampm (a 12-hour clock when one of them
// follows the hour token), "/" the date separator, ":" the time separator,
// text in single or double quotes taken as it is; any other character is
// copied.
Text FormatDateTimeText(TextView format, const CivilDateTime& when, const DateTimeFormats& formats);

// The process's format settings; filled from the system's defaults (the
// executor's platform table) by the first call of the executor's loop head.
DateTimeFormats& ProcessDateTimeFormats();

}  // namespace qiv
