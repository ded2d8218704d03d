#include "view/main_window.h"

#include "musicxml/musicxml_export.h"

#include <QApplication>
#include <QLineEdit>

namespace jy::view {

void MainWindow::exportMusicXmlCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲导出为MusicXML文件"),
                                    QStringLiteral("MusicXML文件 (*.musicxml *.xml)"), QStringLiteral("musicxml"));
    if (path.isEmpty())
        return;
    // The export renders a copy of the song: playback may go on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Refusal refusal = exportMusicXmlFile(song_, path, title_->text());
    QApplication::restoreOverrideCursor();
    if (refusal)
        showMessage(*refusal);
}

} // namespace jy::view
