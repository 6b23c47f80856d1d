#include "executor/date_time_format.h"

#include "executor/executor_platform.h"

namespace qiv {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool StartsWithIgnoringCase(TextView text, size_t at, TextView prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[at + i]) != Upper(prefix[i])) return false;
    return true;
}

void AppendNumber(Text& out, int value, int digits) {
    Text n = IntToText(value);
    if (static_cast<int>(n.size()) < digits) n.insert(0, static_cast<size_t>(digits) - n.size(), u'0');
    out += n;
}

// A 12-hour clock applies to an hour token when an AM/PM token follows it
// before the next hour token.
bool TwelveHourAfter(TextView format, size_t from) {
    char16_t quote = 0;
    for (size_t i = from; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (Upper(c) == u'H') {
            return false;
        } else if (StartsWithIgnoringCase(format, i, u"am/pm") || StartsWithIgnoringCase(format, i, u"a/p") ||
                   StartsWithIgnoringCase(format, i, u"ampm")) {
            return true;
        }
    }
    return false;
}

}  // namespace

Text FormatDateTimeText(TextView format, const CivilDateTime& when, const DateTimeFormats& formats) {
    Text out;
    bool afterHour = false;
    int hour = when.Hour;
    size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i];
        const char16_t u = Upper(c);
        size_t run = 1;
        while (i + run < format.size() && Upper(format[i + run]) == u) ++run;
        if (u == u'D') {
            if (run == 1) AppendNumber(out, when.Day, 1);
            else if (run == 2) AppendNumber(out, when.Day, 2);
            else if (run == 3) out += formats.ShortDayNames[(when.DayOfWeek - 1) % 7];
            else out += formats.LongDayNames[(when.DayOfWeek - 1) % 7];
            if (run > 4) run = 4;
            afterHour = false;
        } else if (u == u'M') {
            if (run > 4) run = 4;
            if (afterHour && run <= 2) {
                AppendNumber(out, when.Minute, static_cast<int>(run));
            } else if (run <= 2) {
                AppendNumber(out, when.Month, static_cast<int>(run));
            } else {
                out += run == 3 ? formats.ShortMonthNames[(when.Month - 1) % 12]
                                : formats.LongMonthNames[(when.Month - 1) % 12];
            }
            afterHour = false;
        } else if (u == u'Y') {
            if (run <= 2) AppendNumber(out, when.Year % 100, 2);
            else AppendNumber(out, when.Year, 4);
            afterHour = false;
        } else if (u == u'H') {
            if (run > 2) run = 2;
            hour = when.Hour;
            if (TwelveHourAfter(format, i + run)) {
                hour %= 12;
                if (hour == 0) hour = 12;
            }
            AppendNumber(out, hour, static_cast<int>(run));
            afterHour = true;
        } else if (u == u'N') {
            if (run > 2) run = 2;
            AppendNumber(out, when.Minute, static_cast<int>(run));
            afterHour = false;
        } else if (u == u'S') {
            if (run > 2) run = 2;
            AppendNumber(out, when.Second, static_cast<int>(run));
            afterHour = false;
        } else if (u == u'A' && StartsWithIgnoringCase(format, i, u"am/pm")) {
            const bool pm = when.Hour >= 12;
            out += format.substr(i + (pm ? 3 : 0), 2);
            run = 5;
        } else if (u == u'A' && StartsWithIgnoringCase(format, i, u"a/p")) {
            out += format[i + (when.Hour >= 12 ? 2 : 0)];
            run = 3;
        } else if (u == u'A' && StartsWithIgnoringCase(format, i, u"ampm")) {
            out += when.Hour >= 12 ? formats.TimePMString : formats.TimeAMString;
            run = 4;
        } else if (c == u'/') {
            out += formats.DateSeparator;
            run = 1;
        } else if (c == u':') {
            out += formats.TimeSeparator;
            run = 1;
        } else if (c == u'\'' || c == u'"') {
            const size_t close = format.find(c, i + 1);
            const size_t end = close == TextView::npos ? format.size() : close;
            out += format.substr(i + 1, end - i - 1);
            run = (close == TextView::npos ? end : close + 1) - i;
        } else {
            out += c;
            run = 1;
        }
        i += run;
    }
    return out;
}

DateTimeFormats& ProcessDateTimeFormats() {
    static DateTimeFormats formats = ExecutorPlatform().SystemDateTimeFormats();
    return formats;
}

}  // namespace qiv
