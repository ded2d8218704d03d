#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace jy {

// The headless command line: `jianyun [--arrange] [--play] [-o OUT] IN.MUS`
// arranges, plays and converts a song by OUT's extension (.mid, .MUS, .wav).
// Returns the exit code; messages go to err, usage to out.
// Exit codes: 0 done, 1 a file could not be opened or written, 2 wrong use,
// 3 written, but a step of --arrange refused and was skipped.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The program's name and version, as --version prints them.
QString versionText();

} // namespace jy
