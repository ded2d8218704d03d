// Writes the harmonisers' evaluation set into a folder: one .MUS file per
// song and chords.txt, the chords a musician writes for each:
//   make_chord_set DIR
#include "chord_set.h"

#include "model/song.h"
#include "model/song_file.h"

#include <QDir>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chord_set DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::vector<jy::ChordSetSong> songs = jy::chordSetSongs();
    // Comment lines begin with #, and chord_eval skips them.
    QByteArray key = "# file<TAB>chords as written in C: \"|\" between measures, a space between the\n"
                     "# halves of a 4/4 or the beats of a 2/4 measure, \"/\" between accepted chords,\n"
                     "# \"*\" not scored.\n";
    for (int i = 0; i < static_cast<int>(songs.size()); ++i) {
        const jy::ChordSetSong& s = songs[static_cast<std::size_t>(i)];
        jy::Song song;
        const QString path = dir.filePath(s.fileName);
        // Entry i of the table is built and then saved; a failure in either stops the run with
        // status 1 and leaves the files already written.
        jy::Refusal r = jy::buildChordSetSong(song, i);
        if (!r)
            r = jy::SaveGequ(song, path, song.GequInfo.MingCheng);
        if (r) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(r->text));
            return 1;
        }
        // One line per song, the file name and the chords split by a single tab: the two fields
        // chord_eval requires.
        key += s.fileName.toUtf8() + '\t' + s.chords.toUtf8() + '\n';
    }
    // QSaveFile replaces chords.txt only on a successful commit, so a failed write leaves an
    // existing chords.txt intact.
    QSaveFile file(dir.filePath(QStringLiteral("chords.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size() || !file.commit()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return 1;
    }
    std::printf("%d songs in %s\n", static_cast<int>(songs.size()), argv[1]);
    return 0;
}
