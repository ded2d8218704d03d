// Compares a song file saved by the window with the song the core makes of
// the same keys typed into a new song: every line's grid cells and the end.
// Usage: smoke_check SONG.MUS "1 Sp 2 Sp F 3 Sp ..."
// Prints the saved melody; exits 1 at the first difference.
#include "edit/editor_input.h"
#include "edit/measure_clipboard.h"
#include "model/song.h"
#include "model/song_file.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace jy;

namespace {

int keyOf(const QString& k)
{
    if (k == QLatin1String("Sp"))
        return editkey::Space;
    if (k == QLatin1String("Bs"))
        return editkey::Backspace;
    if (k == QLatin1String("Del"))
        return editkey::Delete;
    return k.size() == 1 ? k.at(0).toUpper().unicode() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: smoke_check SONG.MUS KEYS\n");
        return 2;
    }
    Song saved;
    if (const Refusal r = OpenGequ(saved, args[1])) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(args[1]), qPrintable(r->text));
        return 1;
    }
    std::printf("saved: %s\n", qPrintable(melodyText(saved, 0, measureCountOf(saved))));

    Song expected;
    expected.initGequ();
    EditorInput input;
    PageView view;
    for (const QString& k : args[2].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        EditOutcome out;
        if (keyOf(k) < 0 || !input.keyDown(expected, view, keyOf(k), out) || out.message) {
            std::fprintf(stderr, "the key %s was not taken\n", qPrintable(k));
            return 2;
        }
        view.HSCROLL = out.HSCROLL;
    }
    std::printf("typed: %s\n", qPrintable(melodyText(expected, 0, measureCountOf(expected))));

    if (saved.GequInfo.EndCOL != expected.GequInfo.EndCOL) {
        std::printf("the song ends at column %d, expected %d\n", int(saved.GequInfo.EndCOL),
                    int(expected.GequInfo.EndCOL));
        return 1;
    }
    for (int line = 0; line < kLineCount; ++line)
        for (int col = 0; col < expected.GequInfo.EndCOL; ++col) {
            const auto& a = saved.NoteGrid;
            const auto& b = expected.NoteGrid;
            if (a.note(line, col) != b.note(line, col) || a.attr(line, col) != b.attr(line, col)) {
                std::printf("line %d column %d: %02X/%02X, expected %02X/%02X\n", line, col, a.note(line, col),
                            a.attr(line, col), b.note(line, col), b.attr(line, col));
                return 1;
            }
        }
    return 0;
}
