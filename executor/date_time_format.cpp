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

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Whether an hour token whose run ends at `from` switches to the 12-hour
// clock: the first "a" outside quotes before the next hour token decides,
// and only when it starts am/pm, a/p or ampm. Either quote character opens
// and closes the quoted stretch here.
bool TwelveHourAfter(TextView format, size_t from) {
    bool quoted = false;
    for (size_t i = from; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'\'' || c == u'"') {
            quoted = !quoted;
        } else if (!quoted && Upper(c) == u'A') {
            return StartsWithIgnoringCase(format, i, u"am/pm") || StartsWithIgnoringCase(format, i, u"a/p") ||
                   StartsWithIgnoringCase(format, i, u"ampm");
        } else if (Upper(c) == u'H') {
            return false;
        }
    }
    return false;
}

// Formats `format` onto `out`. The short and long date and time formats
// that ddddd, dddddd, c, t and tt name are formatted by a call of their
// own, with their own token state (the last token, the 12-hour clock); a
// format named inside one of those gives nothing.
void AppendFormatted(Text& out, TextView format, const CivilDateTime& when, const DateTimeFormats& formats,
                     int nesting) {
    if (nesting > 1) return;
    const size_t weekday = static_cast<size_t>(when.DayOfWeek - 1) % 7;
    const auto appendNamed = [&](const Text& named) { AppendFormatted(out, named, when, formats, nesting + 1); };
    // The last letter token: "m" right after an hour token is the minute.
    char16_t lastToken = u' ';
    // Set by an AM/PM token or found ahead of an hour token; it stays for
    // every later hour token.
    bool twelveHour = false;
    size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i];
        char16_t token = Upper(c);
        // A run is the same character repeated, letter case included.
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (IsLetter(token)) {
            if (token == u'M' && lastToken == u'H') token = u'N';
            lastToken = token;
        }
        if (token == u'D') {
            if (run <= 2) AppendNumber(out, when.Day, static_cast<int>(run));
            else if (run == 3) out += formats.ShortDayNames[weekday];
            else if (run == 4) out += formats.LongDayNames[weekday];
            else if (run == 5) appendNamed(formats.ShortDateFormat);
            else appendNamed(formats.LongDateFormat);
        } else if (token == u'M') {
            if (run <= 2) AppendNumber(out, when.Month, static_cast<int>(run));
            else if (run == 3) out += formats.ShortMonthNames[(when.Month - 1) % 12];
            else out += formats.LongMonthNames[(when.Month - 1) % 12];
        } else if (token == u'Y') {
            if (run <= 2) AppendNumber(out, when.Year % 100, 2);
            else AppendNumber(out, when.Year, 4);
        } else if (token == u'H') {
            if (!twelveHour) twelveHour = TwelveHourAfter(format, i + run);
            int hour = when.Hour;
            if (twelveHour) {
                if (hour == 0) hour = 12;
                else if (hour > 12) hour -= 12;
            }
            AppendNumber(out, hour, run == 1 ? 1 : 2);
        } else if (token == u'N') {
            AppendNumber(out, when.Minute, run == 1 ? 1 : 2);
        } else if (token == u'S') {
            AppendNumber(out, when.Second, run == 1 ? 1 : 2);
        } else if (token == u'Z') {
            AppendNumber(out, when.Millisecond, run == 1 ? 1 : 3);
        } else if (token == u'T') {
            appendNamed(run == 1 ? formats.ShortTimeFormat : formats.LongTimeFormat);
        } else if (token == u'C') {
            appendNamed(formats.ShortDateFormat);
            if (when.Hour != 0 || when.Minute != 0 || when.Second != 0) {
                out += u' ';
                appendNamed(formats.LongTimeFormat);
            }
        } else if (token == u'A' && StartsWithIgnoringCase(format, i, u"am/pm")) {
            out += format.substr(i + (when.Hour >= 12 ? 3 : 0), 2);
            run = 5;
            twelveHour = true;
        } else if (token == u'A' && StartsWithIgnoringCase(format, i, u"a/p")) {
            out += format[i + (when.Hour >= 12 ? 2 : 0)];
            run = 3;
            twelveHour = true;
        } else if (token == u'A' && StartsWithIgnoringCase(format, i, u"ampm")) {
            out += when.Hour >= 12 ? formats.TimePMString : formats.TimeAMString;
            run = 4;
            twelveHour = true;
        } else if (token == u'A' && StartsWithIgnoringCase(format, i, u"aaaa")) {
            out += formats.LongDayNames[weekday];
            run = 4;
        } else if (token == u'A' && StartsWithIgnoringCase(format, i, u"aaa")) {
            out += formats.ShortDayNames[weekday];
            run = 3;
        } else if (c == u'/') {
            if (formats.DateSeparator != 0) out += formats.DateSeparator;
            run = 1;
        } else if (c == u':') {
            if (formats.TimeSeparator != 0) out += formats.TimeSeparator;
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
}

}  // namespace

Text FormatDateTimeText(TextView format, const CivilDateTime& when, const DateTimeFormats& formats) {
    Text out;
    AppendFormatted(out, format, when, formats, 0);
    return out;
}

const DateTimeFormats& ProcessDateTimeFormats() {
    static const DateTimeFormats formats = ExecutorPlatform().SystemDateTimeFormats();
    return formats;
}

}  // namespace qiv
