#pragma once

#include <QStringList>
#include <QTextStream>

namespace jy {

// The headless command line: `jianyun [--arrange] [--play] [-o OUT] IN.MUS`
// arranges, plays and converts a song by OUT's extension (.mid, .MUS, .wav).
// Returns the exit code; messages go to err, usage to out.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace jy
