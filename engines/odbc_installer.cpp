/*
 * Turns an ODBC installer error number into a fixed English message, keeping no state.
 */
#include "engines/odbc_installer.h"

namespace qiv {

Text OdbcInstallerErrorText(uint16_t code) {
    switch (code) {
    case 1:
        return u"General installer error";
    case 3:
        return u"Invalid window handle";
    case 5:
        return u"Invalid type of request";
    case 6:
        return u"Could not load the driver or translator setup library";
    case 7:
        return u"Invalid driver or translator name";
    case 8:
        return u"Invalid keyword-value pairs";
    case 11:
        return u"Request failed";
    case 21:
        return u"Out of memory";
    // Numbers between the listed ones, such as 2 or 4, end here too, so callers must expect an
    // empty text.
    default:
        return Text();
    }
}

}  // namespace qiv
