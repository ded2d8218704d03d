/*
 * Turns the header's meter codes into their texts and back, with the reverse search trying codes 0
 * to 2 in turn, and formats the tempo text.
 */
#include "model/song_properties.h"

namespace jy {

QString meterText(int jiePai)
{
    switch (jiePai) {
    case 0: return QStringLiteral("4/4");
    case 1: return QStringLiteral("3/4");
    case 2: return QStringLiteral("2/4");
    default: return {};
    }
}

int meterFromText(const QString& text)
{
    for (int m = 0; m < 3; ++m)
        if (text == meterText(m))
            return m;
    return -1;
}

QString tempoText(int suDu)
{
    return QStringLiteral("每分钟%1拍").arg(suDu);
}

} // namespace jy
