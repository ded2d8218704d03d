#pragma once

namespace jy::view {

// The play view's bookkeeping, apart from any drawing: where the marker
// stands, when the page turns and to which first column. The window reads the
// play position, calls WriteLine, and carries out what the answer says.
//
//   view.BeginPlayView(hscroll);                 // live page shown, next page drawn for nextPage()
//   auto u = view.WriteLine(maxPlayCol, hscroll, endCol, pageColumns);
//   if (u.turned) { scroll to u.firstCol; show the prepared page if u.usePrepared, else draw it;
//                   draw the page for u.prepareNext ahead }
//   marker at u.marker - view.FirstCOL
class PlayView {
public:
    static constexpr int kStep = 50;    // columns a page turn moves on
    static constexpr int kTurnAt = 45;  // the marker more than this right of the first column turns

    struct Update {
        bool turned = false;
        int firstCol = 0;        // the first column after the message
        bool usePrepared = false; // the page drawn ahead is the one to show
        int prepareNext = -1;    // draw this page ahead (-1: none)
        int marker = -1;         // the marker's song column
    };

    // Playback has started with the window at firstCol.
    void BeginPlayView(int firstCol);
    void EndPlayView() { active_ = false; }
    bool active() const { return active_; }

    // A play-position message: the marker moves to maxPlayCol; the page
    // turns first when the last marker stood more than kTurnAt columns right
    // of the first column. endCol is the HSCROLL maximum (the song's end
    // column), pageColumns how many columns the window shows.
    Update WriteLine(int maxPlayCol, int hscroll, int endCol, int pageColumns);

    // The user scrolled during playback: the page is drawn anew for firstCol
    // and the next page ahead for the answer.
    int scrolled(int firstCol);

    int FirstCOL = 0;
    int LastLineCOL = -1;   // -1 before the first marker, -10 right after a turn
    int nextPage() const { return preparedFor_; }

private:
    bool active_ = false;
    int preparedFor_ = kStep;
};

} // namespace jy::view
