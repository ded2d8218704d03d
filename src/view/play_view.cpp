#include "view/play_view.h"

#include <algorithm>

namespace jy::view {

void PlayView::BeginPlayView(int firstCol)
{
    active_ = true;
    FirstCOL = firstCol;
    LastLineCOL = -1;
    preparedFor_ = firstCol + kStep;
}

int PlayView::scrolled(int firstCol)
{
    FirstCOL = firstCol;
    LastLineCOL = -10;
    preparedFor_ = firstCol + kStep;
    return preparedFor_;
}

PlayView::Update PlayView::WriteLine(int maxPlayCol, int hscroll, int endCol, int pageColumns)
{
    Update u;
    FirstCOL = hscroll;
    // Once the song's end is on the page there is nothing more to turn to.
    const bool endShown = FirstCOL + pageColumns > endCol;
    if (LastLineCOL - FirstCOL > kTurnAt && !endShown) {
        // A full step, or on the last turn the page that ends at the song's end.
        const int last = std::max(FirstCOL + 1, endCol - pageColumns + 1);
        const int first = std::min(FirstCOL + kStep, last);
        u.turned = true;
        u.usePrepared = first == preparedFor_;
        FirstCOL = first;
        LastLineCOL = -10;
        preparedFor_ = first + kStep;
        u.prepareNext = preparedFor_;
    }
    LastLineCOL = maxPlayCol;
    u.firstCol = FirstCOL;
    u.marker = maxPlayCol;
    return u;
}

} // namespace jy::view
