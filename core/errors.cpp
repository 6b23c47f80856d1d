/*
 * Turns a captured exception into text and fills message patterns, with no state kept between
 * calls.
 */
#include "core/errors.h"

namespace qiv {

Text ExceptionText(std::exception_ptr error) {
    if (!error) return Text();
    try {
        // Rethrowing exposes the stored type; the Exception handler must precede that of its base
        // std::exception, which would otherwise catch it.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    } catch (...) {
        return Text();
    }
}

Text FormatMessageText(TextView pattern, std::initializer_list<TextView> args) {
    Text out;
    auto it = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const char16_t spec = pattern[i + 1];
            if (spec == u'%') {
                out.push_back(u'%');
                ++i;
                continue;
            }
            // Once the arguments run out, placeholders stay as written: "%s to %s" with only "A"
            // gives "A to %s".
            if ((spec == u's' || spec == u'd') && it != args.end()) {
                out.append(*it++);
                ++i;
                continue;
            }
        }
        out.push_back(pattern[i]);
    }
    return out;
}

}  // namespace qiv
