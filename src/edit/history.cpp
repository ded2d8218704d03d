/*
 * History keeps a base copy of the song's note grid layers, lyrics, line properties and header,
 * and commit compares the song with that base to record only the differing spans as one Step
 * before bringing the base up to date. Undo and redo take Song::mutex, commit any pending edit
 * first, then apply a step backward or forward to both the song and the base, so the base always
 * matches the song afterwards. current_ counts steps since clear and saved_ holds that count at
 * markSaved. Old steps are dropped by count and by a byte budget.
 */
#include "edit/history.h"

#include <algorithm>
#include <cstring>

namespace jy {

namespace {

// Spans longer than this are stored compressed.
constexpr int kPackFrom = 64;
// Steps beyond the minimum are dropped when they hold more than this.
constexpr std::size_t kByteBudget = 64u << 20;
// maxSteps_ is never below this, and trimming by bytes stops once this many steps remain.
constexpr std::size_t kMinSteps = 200;

// memcpy reads eight bytes at any alignment.
std::uint64_t load8(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int usedLength(const std::uint8_t* p, int n)
{
    while (n >= 8 && load8(p + n - 8) == 0)
        n -= 8;
    while (n > 0 && p[n - 1] == 0)
        --n;
    return n;
}

// Count of equal leading bytes among the first n.
int commonHead(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    int i = 0;
    while (i + 8 <= n && load8(a + i) == load8(b + i))
        i += 8;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Common bytes before aEnd and bEnd, at most n.
int commonTail(const std::uint8_t* aEnd, const std::uint8_t* bEnd, int n)
{
    // k counts back from both ends, so aEnd[-1 - k] is the k-th byte from the end.
    int k = 0;
    while (k + 8 <= n && load8(aEnd - k - 8) == load8(bEnd - k - 8))
        k += 8;
    while (k < n && aEnd[-1 - k] == bEnd[-1 - k])
        ++k;
    return k;
}

QByteArray pack(const std::uint8_t* p, int n, bool packed)
{
    const QByteArray raw(reinterpret_cast<const char*>(p), n);
    return packed ? qCompress(raw) : raw;
}

History::LineProps propsOf(const track& t)
{
    return History::LineProps{t.LineHao, t.Volume, t.yueqi_bianhao, t.shuxing, t.Chanel, t.name};
}

void setProps(track& t, const History::LineProps& p)
{
    t.LineHao = p.LineHao;
    t.Volume = p.Volume;
    t.yueqi_bianhao = p.yueqi_bianhao;
    t.shuxing = p.shuxing;
    t.Chanel = p.Chanel;
    t.name = p.name;
}

// Capacity rather than size, so the estimate follows the allocated memory.
std::size_t stringBytes(const QString& s) { return static_cast<std::size_t>(s.capacity()) * sizeof(QChar); }

} // namespace

// An estimate of the memory the step holds, used by the byte budget.
std::size_t History::Step::bytes() const
{
    std::size_t n = sizeof(Step) + layers.capacity() * sizeof(ByteSpan) + texts.capacity() * sizeof(TextSpan)
        + props.capacity() * sizeof(PropChange);
    for (const ByteSpan& s : layers)
        n += static_cast<std::size_t>(s.oldBytes.capacity() + s.newBytes.capacity());
    for (const TextSpan& t : texts)
        n += stringBytes(t.oldText) + stringBytes(t.newText);
    for (const PropChange& p : props)
        n += stringBytes(p.before.shuxing) + stringBytes(p.before.name) + stringBytes(p.after.shuxing)
            + stringBytes(p.after.name);
    return n;
}

History::History(std::size_t maxSteps) : maxSteps_(std::max(maxSteps, kMinSteps)) {}

History::History(const Song& song, std::size_t maxSteps) : History(maxSteps)
{
    clear(song);
}

// Both counters start at 0, so modified() is false right after clear.
void History::clear(const Song& song)
{
    undo_.clear();
    redo_.clear();
    current_ = 0;
    saved_ = 0;
    takeBase(song);
}

// used_ is indexed by l = layerIndex * kLineCount + lineNo, as in commitLocked and apply.
void History::takeBase(const Song& song)
{
    grid_ = song.NoteGrid;
    for (int l = 0; l < kLayers; ++l)
        used_[static_cast<std::size_t>(l)] = usedLength(grid_.layer(l / kLineCount, l % kLineCount), kColCount);
    header_ = song.GequInfo;
    for (int i = 0; i < kLineCount; ++i) {
        props_[static_cast<std::size_t>(i)] = propsOf(song.line(i));
        geci_[static_cast<std::size_t>(i)] = song.line(i).geci;
    }
    hasBase_ = true;
}

bool History::commit(const Song& song)
{
    std::lock_guard lock(song.mutex);
    return commitLocked(song);
}

bool History::commitLocked(const Song& song)
{
    // The first commit without a base only takes one and records no step.
    if (!hasBase_) {
        takeBase(song);
        return false;
    }
    Step step;
    for (int l = 0; l < kLayers; ++l) {
        const int layerIndex = l / kLineCount;
        const int lineNo = l % kLineCount;
        std::uint8_t* a = grid_.layer(layerIndex, lineNo);
        const std::uint8_t* b = song.NoteGrid.layer(layerIndex, lineNo);
        int& oldUsed = used_[static_cast<std::size_t>(l)];
        const int newUsed = usedLength(b, kColCount);
        const int both = std::min(oldUsed, newUsed);
        const int head = commonHead(a, b, both);
        // Equal over the used lengths means the layer is unchanged.
        if (head == oldUsed && head == newUsed)
            continue;
        // Limiting the tail to both - head keeps head and tail from overlapping; with oldUsed 10,
        // newUsed 12, head 4 and tail 3, oldLen is 3 and newLen 5.
        const int tail = commonTail(a + oldUsed, b + newUsed, both - head);
        ByteSpan span;
        span.layer = l;
        span.at = head;
        span.oldLen = oldUsed - head - tail;
        span.newLen = newUsed - head - tail;
        span.tail = tail;
        // Packed when either side reaches kPackFrom bytes.
        span.packed = std::max(span.oldLen, span.newLen) >= kPackFrom;
        span.oldBytes = pack(a + head, span.oldLen, span.packed);
        span.newBytes = pack(b + head, span.newLen, span.packed);
        step.layers.push_back(std::move(span));
        // Copying up to the longer used length also writes the zeros past newUsed when the layer
        // shrank.
        std::memcpy(a + head, b + head, static_cast<std::size_t>(std::max(oldUsed, newUsed) - head));
        oldUsed = newUsed;
    }
    for (int i = 0; i < kLineCount; ++i) {
        QString& before = geci_[static_cast<std::size_t>(i)];
        const QString& after = song.line(i).geci;
        if (before == after)
            continue;
        const qsizetype both = std::min(before.size(), after.size());
        qsizetype head = 0;
        while (head < both && before[head] == after[head])
            ++head;
        qsizetype tail = 0;
        // As for the layers, the tail may not reach into the common head.
        while (tail < both - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        step.texts.push_back(TextSpan{i, static_cast<int>(head), before.mid(head, before.size() - head - tail),
                                      after.mid(head, after.size() - head - tail)});
        before = after;
    }
    for (int i = 0; i < kLineCount; ++i) {
        LineProps& before = props_[static_cast<std::size_t>(i)];
        LineProps after = propsOf(song.line(i));
        if (before == after)
            continue;
        step.props.push_back(PropChange{i, before, after});
        before = std::move(after);
    }
    // headerBefore is set only here, so its presence marks a header change in apply and in the
    // emptiness test below.
    if (!(header_ == song.GequInfo)) {
        step.headerBefore = header_;
        step.headerAfter = song.GequInfo;
        header_ = song.GequInfo;
    }
    // No change leaves the counters and the redo steps as they were.
    if (step.layers.empty() && step.texts.empty() && step.props.empty() && !step.headerBefore)
        return false;

    redo_.clear();
    // The saved state lay among the dropped redo steps and can no longer be reached, so modified()
    // stays true until the next markSaved.
    if (saved_ > current_)
        saved_ = -1;
    ++current_;
    push(std::move(step));
    return true;
}

void History::push(Step step)
{
    undo_.push_back(std::move(step));
    while (undo_.size() > maxSteps_)
        undo_.pop_front();
    // Summing every step is skipped while the count is at or below kMinSteps.
    if (undo_.size() > kMinSteps && stepBytes() > kByteBudget) {
        std::size_t total = stepBytes();
        while (undo_.size() > kMinSteps && total > kByteBudget) {
            total -= undo_.front().bytes();
            undo_.pop_front();
        }
    }
}

void History::apply(Song& song, const Step& step, bool forward)
{
    for (const ByteSpan& span : step.layers) {
        const int layerIndex = span.layer / kLineCount;
        const int lineNo = span.layer % kLineCount;
        std::uint8_t* bytes = song.NoteGrid.layer(layerIndex, lineNo);
        const int fromLen = forward ? span.oldLen : span.newLen;
        const int toLen = forward ? span.newLen : span.oldLen;
        const QByteArray& stored = forward ? span.newBytes : span.oldBytes;
        const QByteArray data = span.packed ? qUncompress(stored) : stored;
        // The common tail moves first; going forward with oldLen 3, newLen 5, tail 3 at 4, bytes
        // 7..9 move to 9..11 before the new bytes fill 4..8, and memmove allows the overlap.
        if (span.tail > 0 && fromLen != toLen)
            std::memmove(bytes + span.at + toLen, bytes + span.at + fromLen, static_cast<std::size_t>(span.tail));
        if (toLen > 0)
            std::memcpy(bytes + span.at, data.constData(), static_cast<std::size_t>(std::min<qsizetype>(toLen, data.size())));
        // Shrinking leaves stale bytes after the moved tail; going back in the example, bytes
        // 10..11 are zeroed.
        if (toLen < fromLen)
            std::memset(bytes + span.at + toLen + span.tail, 0, static_cast<std::size_t>(fromLen - toLen));
        const int touched = std::max(fromLen, toLen) + span.tail;
        // The base takes the same bytes so the next commit finds no difference here.
        std::memcpy(grid_.layer(layerIndex, lineNo) + span.at, bytes + span.at, static_cast<std::size_t>(touched));
        used_[static_cast<std::size_t>(span.layer)] = span.at + toLen + span.tail;
    }
    for (const TextSpan& t : step.texts) {
        QString& geci = song.line(t.line).geci;
        const QString& to = forward ? t.newText : t.oldText;
        const int fromLen = forward ? t.oldLen() : t.newLen();
        // The stored text replaces the other side's span at t.at.
        geci = geci.left(t.at) + to + geci.mid(t.at + fromLen);
        geci_[static_cast<std::size_t>(t.line)] = geci;
    }
    for (const PropChange& p : step.props) {
        const LineProps& to = forward ? p.after : p.before;
        setProps(song.line(p.line), to);
        props_[static_cast<std::size_t>(p.line)] = to;
    }
    if (step.headerBefore) {
        song.GequInfo = forward ? *step.headerAfter : *step.headerBefore;
        header_ = song.GequInfo;
    }
    // As after an edit: every line player goes on from its place in the new grid.
    song.play.LinePlaying.fill(-1);
}

bool History::undo(Song& song)
{
    std::lock_guard lock(song.mutex);
    // An uncommitted edit becomes a step first, so it is the one undone.
    commitLocked(song);
    if (undo_.empty())
        return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    apply(song, step, false);
    redo_.push_back(std::move(step));
    --current_;
    return true;
}

bool History::redo(Song& song)
{
    std::lock_guard lock(song.mutex);
    // A pending edit is committed and clears the redo steps, so redo does nothing then.
    if (commitLocked(song) || redo_.empty())
        return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    apply(song, step, true);
    undo_.push_back(std::move(step));
    ++current_;
    return true;
}

void History::markSaved() { saved_ = current_; }
bool History::modified() const { return current_ != saved_; }

// Counts the redo steps as well as the undo steps.
std::size_t History::stepBytes() const
{
    std::size_t n = 0;
    for (const Step& s : undo_)
        n += s.bytes();
    for (const Step& s : redo_)
        n += s.bytes();
    return n;
}

// Counts the grid buffer and the lyrics only; properties and header are left out.
std::size_t History::baseBytes() const
{
    std::size_t n = grid_.bytes().capacity();
    for (const QString& g : geci_)
        n += stringBytes(g);
    return n;
}

} // namespace jy
