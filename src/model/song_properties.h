#pragma once

// The texts of the song header's properties the main window shows.

#include <QString>

namespace jy {

// The meter's text: "4/4", "3/4", "2/4" for 0, 1, 2; empty for any other code.
QString meterText(int jiePai);
// The meter code of "4/4", "3/4" or "2/4"; -1 for any other text.
int meterFromText(const QString& text);
// "每分钟120拍".
QString tempoText(int suDu);

} // namespace jy
