/*
 * Builds the number digit by digit and stops after maxDigits digits: "1 2a345" with a limit of 4
 * gives 1234.
 */
#include "AppCore/DigitText.h"

long long DigitText::firstDigits(QStringView text, int maxDigits)
{
    long long value = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (digits == maxDigits) {
            break;
        }
        if (c.unicode() < u'0' || c.unicode() > u'9') {
            continue;
        }
        value = value * 10 + (c.unicode() - u'0');
        ++digits;
    }
    return value;
}
