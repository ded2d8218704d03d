#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace jy {

// The headless command line: `jianyun [--arrange] [--play] [-o OUT] IN.MUS`
// arranges, plays and converts a song by OUT's extension (.mid, .MUS, .wav,
// .pdf, .png).
// Returns the exit code; messages go to err, usage to out.
// Exit codes: as helpText() lists them.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The --help text: usage, every option, output kind, exit code and
// environment variable, in Chinese.
QString helpText();

// The program's name and version, as --version prints them.
QString versionText();

} // namespace jy
