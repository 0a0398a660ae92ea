#include "Ravelmoss/editor/WhereNote.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/FileReveal.h"

#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace ravelmoss {

namespace {

constexpr QChar wordJoiner(0x2060);     // no line may end on either side of it
constexpr QChar zeroWidthSpace(0x200B); // a line may end after it
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

// The places inside `text` where a word-wrapped label may end a line.
std::vector<qsizetype> lineEnds(const QString& text)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary())
        ends.push_back(at);
    return ends;
}

// Whether a name holds a letter written right to left.
bool rightToLeft(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

// The folder as the note shows it.
//
// A name written right to left goes between isolating marks: unmarked, the
// slashes between two such names take their direction, so that the names
// read in reverse order and a line ending after one shows its slash on the
// wrong side ("/home/ana//סרטים"). Marked, the folder reads left to right
// from name to name, each name in its own direction.
//
// A label would end a line after a "/", a space, a hyphen, a dot and other
// punctuation ("my-" at a line's end, "films" on the next). Spaces become
// no-break spaces and a word joiner goes at every other such place, so that
// the folder stays whole; nowhere else, so that the letters of a name are
// shaped and joined as they are without it. With `afterSlashes` the line may
// end after each slash but the root's (a line ending in “/ says nothing),
// and only there.
QString heldFolder(const QString& folder, bool afterSlashes)
{
    QString marked;
    const QStringList names = folder.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            marked += QLatin1Char('/');
        QString name = names[i];
        name.replace(QLatin1Char(' '), QChar::Nbsp);
        marked += rightToLeft(name) ? firstStrongIsolate + name + popDirectionalIsolate : name;
    }
    const std::vector<qsizetype> ends = lineEnds(marked);
    QString held;
    held.reserve(marked.size() * 2);
    auto next = ends.begin();
    for (qsizetype i = 0; i < marked.size(); ++i) {
        held += marked[i];
        const qsizetype after = i + 1;
        if (after == marked.size())
            break;
        while (next != ends.end() && *next < after)
            ++next;
        if (afterSlashes && i > 0 && marked[i] == QLatin1Char('/'))
            held += zeroWidthSpace;
        else if (next != ends.end() && *next == after)
            held += wordJoiner;
    }
    return held;
}

// `text` with every run between two line ends that is wider than a whole
// line (one very long name) free to end a line between any two of its
// letters, so that the label cuts it where the line runs out rather than
// letting it run past the edge.
QString breakOverlong(const QString& text, const QFontMetricsF& metrics, int width)
{
    std::vector<qsizetype> ends = lineEnds(text);
    ends.push_back(text.size());
    QString broken;
    qsizetype from = 0;
    for (const qsizetype end : ends) {
        QString run = text.mid(from, end - from);
        from = end;
        if (metrics.horizontalAdvance(run.trimmed()) <= width) {
            broken += run;
            continue;
        }
        run.remove(wordJoiner);
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, run);
        qsizetype start = 0;
        for (qsizetype at = letters.toNextBoundary(); at > start; at = letters.toNextBoundary()) {
            broken += QStringView(run).mid(start, at - start);
            if (at < run.size())
                broken += zeroWidthSpace;
            start = at;
        }
    }
    return broken;
}

} // namespace

WhereNote::WhereNote(const QString& path, QWidget* parent)
    : PlainMessageBox(Information, displayName(), FileReveal::whereMessage(path), Ok, parent), path_(path),
      sentence_(FileReveal::whereMessage(path)), label_(findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
{
    if (!label_)
        return;
    label_->installEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &WhereNote::keepCopyPlain);
}

QString WhereNote::text(const QString& path, const QFont& font, int width)
{
    const QString folder = readablePath(QFileInfo(path).absolutePath());
    const QFontMetricsF metrics(font);
    QString held = heldFolder(folder, false);
    // The folder goes whole onto a line of its own when the line it starts
    // on can't hold it; only a folder no line can hold is broken.
    if (metrics.horizontalAdvance(QStringLiteral("“%1”.").arg(held)) > width)
        held = heldFolder(folder, true);
    QString sentence = FileReveal::whereMessage(path);
    // The folder is the sentence's last quoted name.
    const QString quoted = QStringLiteral("“%1”").arg(folder);
    const qsizetype at = sentence.lastIndexOf(quoted);
    if (at >= 0)
        sentence.replace(at, quoted.size(), QStringLiteral("“%1”").arg(held));
    return breakOverlong(sentence, metrics, width);
}

void WhereNote::showEvent(QShowEvent* event)
{
    PlainMessageBox::showEvent(event); // sizes the box for the text it has
    fitToLabel();
}

bool WhereNote::eventFilter(QObject* watched, QEvent* event)
{
    // A width the label is given later (another font, another screen) is
    // fitted once the box has finished laying itself out, not from within.
    if (watched == label_ && event->type() == QEvent::Resize && !fitting_ && isVisible())
        QMetaObject::invokeMethod(this, [this] { fitToLabel(); }, Qt::QueuedConnection);
    return PlainMessageBox::eventFilter(watched, event);
}

void WhereNote::keepCopyPlain(QClipboard::Mode mode)
{
    // A folder copied from the note and pasted into a terminal or a file
    // panel must name the folder: the label copies its text as it holds it,
    // the marks included. Only the label's selection, just put there, is
    // replaced.
    if (!label_ || !label_->hasSelectedText())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString shown = QMessageBox::text();
    const qsizetype from = label_->selectionStart(), to = from + label_->selectedText().size();
    if (from < 0 || to > shown.size())
        return;
    QString selected = shown.mid(from, to - from);
    selected.replace(QChar::Nbsp, QLatin1Char(' ')); // as the label copies it
    if (clipboard->text(mode) != selected)
        return;
    // The shown text is the sentence with marks put in and the folder's
    // spaces made no-break: walking both, each character of the sentence
    // is met in order.
    qsizetype plainFrom = 0, plainTo = 0, j = 0;
    for (qsizetype i = 0; i <= shown.size(); ++i) {
        if (i == from)
            plainFrom = j;
        if (i == to)
            plainTo = j;
        if (i == shown.size())
            break;
        if (j < sentence_.size() &&
            (shown[i] == sentence_[j] || (shown[i] == QChar::Nbsp && sentence_[j] == QLatin1Char(' '))))
            ++j;
    }
    const QString plain = sentence_.mid(plainFrom, plainTo - plainFrom);
    if (plain != selected)
        clipboard->setText(plain, mode);
}

void WhereNote::fitToLabel()
{
    if (!label_ || fitting_)
        return;
    fitting_ = true;
    // The box takes its width from its text and the text its breaks from
    // the width: a folder broken after its slashes lets the box narrow, which
    // may leave a name too wide for the narrower line. A few rounds settle.
    for (int round = 0; round < 4; ++round) {
        if (layout())
            layout()->activate();
        const QString fitted = text(path_, label_->font(), label_->contentsRect().width());
        if (fitted == QMessageBox::text())
            break;
        setText(fitted);
    }
    fitting_ = false;
}

} // namespace ravelmoss
