// Writes the example songs into a folder (examples/ of the source tree):
//   make_examples DIR
#include "example_songs.h"

#include "model/song.h"
#include "model/song_file.h"

#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::vector<jy::ExampleSong> songs = jy::exampleSongs();
    // Example i is built and then saved; the first failure ends the run with status 1, keeping the
    // files already written.
    for (int i = 0; i < static_cast<int>(songs.size()); ++i) {
        jy::Song song;
        const QString path = dir.filePath(songs[static_cast<std::size_t>(i)].fileName);
        jy::Refusal r = jy::buildExample(song, i);
        if (!r)
            r = jy::SaveGequ(song, path, song.GequInfo.MingCheng);
        if (r) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(r->text));
            return 1;
        }
        // Each path is printed once its file has been saved.
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
