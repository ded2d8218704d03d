/*
 * Picks the score font and checks that it suits the column layout. bestFamily settles the primary
 * family once from what is installed; scoreFontAt builds a font at a pixel size with every listed
 * family as fallback; scoreFontProblem inspects the face the font system actually resolved;
 * checkScoreFont runs that check once at the main score size and caches the answer.
 */
#include "view/score_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <cstdio>
#include <mutex>

namespace jy::view {

namespace {

QString bestFamily()
{
    // The lambda runs once (static initialisation); when none of the listed families is installed
    // the first name is still returned.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : kScoreFamilies) {
            const QString f = QString::fromLatin1(name);
            if (installed.contains(f, Qt::CaseInsensitive))
                return f;
        }
        return QString::fromLatin1(kScoreFamilies[0]);
    }();
    return family;
}

} // namespace

QFont scoreFontAt(int pixelSize)
{
    QFont font(bestFamily());
    QStringList families;
    for (const char* name : kScoreFamilies)
        families << QString::fromLatin1(name);
    // Listing all families lets Qt fall through them in order when the first is missing.
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Serif);
    // Kerning off keeps each digit's advance fixed, so digits stay on their column.
    font.setKerning(false);
    return font;
}

std::optional<QString> scoreFontProblem(const QFont& font)
{
    const QFontInfo info(font);
    bool known = false;
    for (const char* name : kScoreFamilies)
        known = known || info.family().compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0;
    const QFontMetrics metrics(font);
    // The check wants digit advance = em / 2: at 24 pixels the "2" must be 12 pixels wide.
    const int em = info.pixelSize();
    const int digit = metrics.horizontalAdvance(QLatin1Char('2'));
    QStringList problems;
    if (!known)
        problems << QStringLiteral("乐谱字体 %1 未安装，改用 %2").arg(QString::fromLatin1(kScoreFamilies[0]), info.family());
    if (2 * digit != em)
        problems << QStringLiteral("字体 %1 的数字宽 %2 像素，不是字高 %3 的一半，歌词与音符可能对不齐")
                        .arg(info.family()).arg(digit).arg(em);
    if (problems.isEmpty())
        return std::nullopt;
    return problems.join(QStringLiteral("；"));
}

std::optional<QString> checkScoreFont()
{
    // Computed once: the message goes to standard error only on the first call, later calls return
    // the cached result.
    static const std::optional<QString> problem = [] {
        auto p = scoreFontProblem(scoreFontAt(kScorePixelSize));
        if (p)
            std::fprintf(stderr, "简韵工坊：%s\n", p->toUtf8().constData());
        return p;
    }();
    return problem;
}

} // namespace jy::view
