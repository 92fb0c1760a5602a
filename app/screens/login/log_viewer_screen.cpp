#include "screens/login/log_viewer_screen.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "base/zone.h"
#include "screens/login/login_widgets.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// A message of the log can be huge (a whole reply body); the list lays out at most this much of
// it. Copying takes the whole entry.
constexpr qsizetype kShownChars = 4000;

QColor logLevelColor(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return Kit::argb(0xFF9E9E9E);
        case LogLevel::debug:
            return Kit::argb(0xFF1E88E5);
        case LogLevel::info:
            return Kit::argb(kLoginGreen);
        case LogLevel::warning:
            return Kit::argb(kLoginOrange);
        case LogLevel::error:
            return Kit::argb(kLoginRed);
        case LogLevel::fatal:
            return Kit::argb(0xFF8E24AA);
    }
    return Kit::argb(0xFF9E9E9E);
}

int logMonoPixels(double px) {
    return Kit::scaled(px);
}

QFont logMonoFont(double px) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(logMonoPixels(px));
    return f;
}

// The fixed-pitch face and the CJK one after it have no emoji, and with the emoji face among the
// fallbacks every digit came from it: the viewer writes the program's own 🆕 as [新] and any other
// emoji as ◇, instead of an empty box.
QString withoutEmoji(QString text) {
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isHighSurrogate(); })) return text;
    text.replace(QStringLiteral("🆕"), QStringLiteral("[新]"));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
            if (code >= 0x1F000 && code <= 0x1FAFF) {
                out += u'◇';
                continue;
            }
            out += c;
            out += text.at(i);
            continue;
        }
        out += c;
    }
    return out;
}

QString shownPart(const QString& text) {
    return withoutEmoji(text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text);
}

// Han, kana, CJK punctuation and full-width forms: drawn by the one CJK fallback font, so a line
// holding them is as tall as a sample line of that font.
bool isLogCjkChar(char16_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Latin, Greek and Cyrillic letters, and the punctuation, arrows and symbols of the general
// blocks: drawn one glyph per character without shaping. Formatting characters (bidi marks,
// zero-width joiners, line and paragraph separators) are not among them.
bool isLogPlainSymbol(char16_t c) {
    return (c >= 0xA0 && c < 0x0300) || (c >= 0x0370 && c < 0x0530) || (c >= 0x2010 && c <= 0x2027) ||
           (c >= 0x2030 && c <= 0x205E) || (c >= 0x2070 && c < 0x2BFF);
}

int laidOutLogHeight(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWrapAnywhere, text).height();
}

constexpr int kOuterX = 10;
constexpr int kOuterY = 3;
constexpr int kPad = 10;
constexpr int kGap = 4;
constexpr int kCopyIcon = 16;

// Where the parts of one entry go in an item rectangle of the list.
struct LogTileGeometry {
    QRectF box;
    QRectF head;
    QRectF copy;
    QRectF message;
    QRectF stack;
};

// The measured text heights of one entry; stack 0: it has none.
struct LogTileHeights {
    int message = 0;
    int stack = 0;
    bool exact = true;  // false: estimated without a layout
};

// Draws the entries as tiles: time, level letter, tag and copy icon over the message, then the
// stack trace in red. Text heights are kept per entry for the width they were measured at. A text
// that needs a layout (one that wraps, or of several lines) is first given an estimate; the list
// has the entries near its viewport measured exactly (measureExactly) before it shows them, so a
// new width, filter or search lays out only what comes into view.
class LogTileDelegate : public QAbstractItemDelegate {
public:
    LogTileDelegate(LogListModel* model, QListView* view) : QAbstractItemDelegate(view), model_(model), view_(view) {}

    LogTileGeometry geometry(const LogEntry& e, const QRect& itemRect) const {
        const LogTileHeights& h = heightsOf(e);
        LogTileGeometry g;
        g.box = QRectF(itemRect).adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY);
        const QRectF inner = g.box.adjusted(kPad, kPad - 2, -kPad, -(kPad - 2));
        g.head = QRectF(inner.left(), inner.top(), inner.width(), headHeight_);
        g.copy = QRectF(inner.right() - kCopyIcon - 2, inner.top() + (headHeight_ - kCopyIcon) / 2 - 1, kCopyIcon + 4,
                        kCopyIcon + 2);
        // The width the heights were measured for, which leaves room for the scroll bar.
        const int w = textWidth();
        g.message = QRectF(inner.left(), g.head.bottom() + kGap, w, h.message);
        if (h.stack > 0) g.stack = QRectF(inner.left(), g.message.bottom() + kGap, w, h.stack);
        return g;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const LogTileHeights& h = heightsOf(model_->entry(index.row()));
        const double bottom = kOuterY + kPad - 2 + headHeight_ + kGap + h.message + (h.stack > 0 ? kGap + h.stack : 0);
        return {measuredWidth_, int(bottom + kPad - 2 + kOuterY + 1)};
    }

    // Measures `e` exactly at the list's width if it was only estimated; true when its height
    // changed by that.
    bool measureExactly(const LogEntry& e) const {
        const LogTileHeights before = heightsOf(e);
        if (before.exact) return false;
        const LogTileHeights now = measure(e);
        kept_[e.sequence].heights = now;
        return now.message != before.message || now.stack != before.stack;
    }

    // The width the heights are measured for: the list's, taken as if the scroll bar showed, so
    // that its coming when the list grows long does not measure everything again; and as the
    // list places its bar, not as the window's visibility, so a hidden page growing keeps its
    // heights.
    int listWidth() const {
        const QScrollBar* bar = view_->verticalScrollBar();
        return view_->viewport()->width() - (bar->isVisibleTo(view_) ? 0 : bar->sizeHint().width());
    }

    // Drops the heights of entries older than `sequence` (gone from the logger) once there are
    // many of them.
    void forgetBefore(quint64 sequence, qsizetype alive) {
        if (kept_.size() <= alive + AppLogger::kMaxEntries) return;
        kept_.removeIf([sequence](const auto& it) { return it.key() < sequence; });
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LogEntry& e = model_->entry(index.row());
        const LogTileGeometry g = geometry(e, option.rect);
        const QColor color = logLevelColor(e.level);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QColor fill = Qt::transparent;
        QPen border = Qt::NoPen;
        if (e.level == LogLevel::warning) {
            fill = Kit::argb(kLoginOrange);
            fill.setAlphaF(0.08);
        } else if (e.level == LogLevel::error || e.level == LogLevel::fatal) {
            fill = Kit::argb(kLoginRed);
            fill.setAlphaF(0.07);
            QColor b = Kit::argb(kLoginRed);
            b.setAlphaF(0.30);
            border = QPen(b, 1);
        }
        if (option.state & QStyle::State_Selected) fill = Kit::withOpacity(Kit::colors().primary, 0.12);
        p->setPen(border);
        p->setBrush(fill);
        p->drawRoundedRect(g.box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The level's colour marks the letter and the tag: held to the row's tint over the page,
        // and the letter to its own badge over that.
        const QList<QColor> grounds = Kit::groundsUnder(view_, fill);
        const auto inkOn = [&grounds](const QColor& c, const QColor& tint = Qt::transparent) {
            QList<QColor> under = grounds;
            for (QColor& u : under) u = Kit::over(tint, u);
            return Kit::readableOn(under, c);
        };

        // First line: time, level letter, tag, copy icon.
        double x = g.head.left();
        const QFont& small = message_->font();
        p->setFont(small);
        p->setPen(inkOn(Kit::colors().subText));
        const QString time = e.time.toString(QStringLiteral("HH:mm:ss.zzz"));
        const double timeW = QFontMetricsF(small).horizontalAdvance(time);
        p->drawText(QRectF(x, g.head.top(), timeW + 2, g.head.height()), Qt::AlignVCenter | Qt::AlignLeft, time);
        x += timeW + 8;
        const QRectF badge(x, g.head.center().y() - 9, 20, 18);
        QColor badgeFill = color;
        badgeFill.setAlphaF(0.18);
        p->setPen(Qt::NoPen);
        p->setBrush(badgeFill);
        p->drawRoundedRect(badge, 4, 4);
        p->setFont(Kit::font(11, 700));
        p->setPen(inkOn(color, badgeFill));
        p->drawText(badge, Qt::AlignCenter, QString(logLevelLetter(e.level)));
        x = badge.right() + 8;
        p->setFont(Kit::font(12, 600));
        p->setPen(inkOn(color));
        const QRectF tagBox(x, g.head.top(), std::max(0.0, g.copy.left() - x - 6), g.head.height());
        p->drawText(tagBox, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(e.tag, Qt::ElideRight, int(tagBox.width())));
        Kit::drawIcon(*p, g.copy, "content_copy", kCopyIcon, Kit::colors().subText);

        p->setFont(message_->font());
        p->setPen(inkOn(Kit::colors().text));
        p->drawText(g.message, Qt::TextWrapAnywhere, shownPart(e.message));
        if (!g.stack.isNull()) {
            p->setFont(stack_->font());
            p->setPen(inkOn(Kit::argb(0xFFD32F2F)));
            p->drawText(g.stack, Qt::TextWrapAnywhere, shownPart(*e.stackTrace));
        }
        p->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* me = static_cast<QMouseEvent*>(event);
        const LogEntry& e = model_->entry(index.row());
        if (!geometry(e, option.rect).copy.contains(me->position())) return false;
        QApplication::clipboard()->setText(e.toText());
        return true;
    }

    // A double-click opens the entry as read-only text, so that any part of it can be selected.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* text = new QPlainTextEdit(parent);
        text->setObjectName(QStringLiteral("logEntryText"));
        text->setReadOnly(true);
        text->setFont(logMonoFont(12));
        const LogEntry& e = model_->entry(index.row());
        text->setPlainText(e.stackTrace && !e.stackTrace->isEmpty() ? e.message + u'\n' + *e.stackTrace : e.message);
        return text;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(option.rect.adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY));
    }

private:
    // What is kept of an entry: its texts' profiles, and its heights at the width of
    // `measuredAt` (a generation of generation_).
    struct Kept {
        LogTextMeasure::Profile message;
        LogTextMeasure::Profile stack;
        bool profiled = false;
        LogTileHeights heights;
        quint64 measuredAt = 0;
    };

    // The heights of `e` at the list's width and text scale, exact or estimated; either changing
    // starts over.
    const LogTileHeights& heightsOf(const LogEntry& e) const {
        const int width = listWidth();
        const int pixels = logMonoPixels(12);
        if (width != measuredWidth_ || pixels != measuredPixels_ || !message_) {
            // The profiles hold for every width, not for another text scale.
            if (pixels != measuredPixels_) kept_.clear();
            ++generation_;
            measuredWidth_ = width;
            measuredPixels_ = pixels;
            message_.emplace(logMonoFont(12));
            stack_.emplace(logMonoFont(11));
            headHeight_ = QFontMetricsF(Kit::font(12, 600)).height() + 4;
        }
        if (e.sequence == 0) {
            uncached_ = measure(e);
            return uncached_;
        }
        Kept& k = kept_[e.sequence];
        if (k.measuredAt != generation_) {
            k.heights = estimate(e, k);
            k.measuredAt = generation_;
        }
        return k.heights;
    }

    int textWidth() const { return std::max(40, measuredWidth_ - 2 * (kOuterX + kPad)); }

    // The heights as laid out where a layout is needed.
    LogTileHeights measure(const LogEntry& e) const {
        const int w = textWidth();
        LogTileHeights h;
        h.message = message_->height(shownPart(e.message), w);
        if (e.stackTrace && !e.stackTrace->isEmpty())
            h.stack = std::max(1, stack_->height(shownPart(*e.stackTrace), w));
        return h;
    }

    // The heights without a layout where one would be needed, from the texts' profiles (made
    // once: a step of a window's resize estimates every entry again).
    LogTileHeights estimate(const LogEntry& e, Kept& k) const {
        const bool hasStack = e.stackTrace && !e.stackTrace->isEmpty();
        if (!k.profiled) {
            k.message = message_->profile(shownPart(e.message));
            if (hasStack) k.stack = stack_->profile(shownPart(*e.stackTrace));
            k.profiled = true;
        }
        const int w = textWidth();
        LogTileHeights h;
        bool quick = false;
        h.message = message_->quickHeight(k.message, w, &quick);
        h.exact = quick;
        if (hasStack) {
            h.stack = std::max(1, stack_->quickHeight(k.stack, w, &quick));
            h.exact = h.exact && quick;
        }
        return h;
    }

    LogListModel* model_;
    QListView* view_;
    mutable int measuredWidth_ = -1;
    mutable int measuredPixels_ = -1;
    mutable std::optional<LogTextMeasure> message_;
    mutable std::optional<LogTextMeasure> stack_;
    mutable double headHeight_ = 0;
    mutable QHash<quint64, Kept> kept_;
    mutable quint64 generation_ = 0;  // a new one for every width and text scale
    mutable LogTileHeights uncached_;
};

// The list of entries. Only the rows in and near its viewport are measured exactly; the others
// keep their estimates until they come near (a wrapped text's height at a new width needs its
// layout, which for a full log cost far more than a step of a window's resize may). A new width
// keeps the row at the top where it was, and so does an exact measurement that corrects the rows
// above it: what the user reads does not move; the scroll bar's length is partly estimated.
class LogListView : public QListView {
public:
    LogListView(LogListModel* entries, QWidget* parent) : QListView(parent), entries_(entries) {
        setModel(entries);
        tiles_ = new LogTileDelegate(entries, this);
        setItemDelegate(tiles_);
    }

    void doItemsLayout() override {
        if (busy_) {
            QListView::doItemsLayout();
            return;
        }
        const QScopedValueRollback guard(busy_, true);
        const int width = tiles_->listWidth();
        // After a width change the row that was at the top stays there; otherwise the list places
        // its rows as it does and only the corrections keep what it shows.
        const std::optional<Anchor> before = width != laidOutWidth_ ? shown_ : std::nullopt;
        QListView::doItemsLayout();
        laidOutWidth_ = width;
        settle(before ? before : top());
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QListView::resizeEvent(e);
        // The list lays itself out again when its height changes; a new width gives the wrapped
        // texts new heights.
        if (!busy_ && tiles_->listWidth() != laidOutWidth_ && laidOutWidth_ >= 0) doItemsLayout();
    }

    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        if (busy_) return;
        const QScopedValueRollback guard(busy_, true);
        settle(top());
    }

private:
    // A place in the list: this entry's row so far below the viewport's top, or the list's end.
    struct Anchor {
        quint64 sequence = 0;
        int offset = 0;
        bool atEnd = false;
    };

    QRect rowRect(int row) const { return rectForIndex(entries_->index(row)); }

    // The last row that starts at or above `y` (in the contents' coordinates).
    int rowAt(int y) const {
        int low = 0;
        int high = entries_->rowCount() - 1;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (rowRect(mid).top() <= y)
                low = mid;
            else
                high = mid - 1;
        }
        return low;
    }

    std::optional<Anchor> top() const {
        if (entries_->rowCount() == 0) return std::nullopt;
        const int y = verticalOffset();
        const int row = rowAt(y);
        const QScrollBar* bar = verticalScrollBar();
        return Anchor{entries_->entry(row).sequence, y - rowRect(row).top(),
                      bar->maximum() > 0 && bar->value() >= bar->maximum()};
    }

    void keep(const Anchor& a) {
        QScrollBar* bar = verticalScrollBar();
        if (a.atEnd) {
            bar->setValue(bar->maximum());
            return;
        }
        const int row = entries_->rowFrom(a.sequence);
        if (row >= entries_->rowCount()) return;
        bar->setValue(rowRect(row).top() + (entries_->entry(row).sequence == a.sequence ? a.offset : 0));
    }

    // Measures the rows within a viewport's height of the viewport exactly; true when a height
    // changed, so that the rows must be placed again.
    bool measureNearby() {
        const int rows = entries_->rowCount();
        if (rows == 0) return false;
        const int h = viewport()->height();
        const int from = verticalOffset() - h;
        const int to = verticalOffset() + 2 * h;
        bool changed = false;
        for (int row = rowAt(std::max(0, from)); row < rows; ++row) {
            if (rowRect(row).top() >= to) break;
            changed = tiles_->measureExactly(entries_->entry(row)) || changed;
        }
        return changed;
    }

    // Measures what is near the viewport and places the rows again until nothing shown was
    // estimated, `anchor` staying where it is.
    void settle(const std::optional<Anchor>& anchor) {
        for (int pass = 0;; ++pass) {
            if (anchor) keep(*anchor);
            if (pass == 4 || !measureNearby()) break;
            QListView::doItemsLayout();
        }
        shown_ = top();
    }

    LogListModel* entries_;
    LogTileDelegate* tiles_;
    bool busy_ = false;
    int laidOutWidth_ = -1;
    std::optional<Anchor> shown_;  // the row at the top when the list was last settled
};

struct LevelChoice {
    const char* label;
    std::optional<LogLevel> level;
};

const QList<LevelChoice>& levelChoices() {
    static const QList<LevelChoice> choices = {
        {"全部级别", std::nullopt},      {"Debug+", LogLevel::debug}, {"Info+", LogLevel::info},
        {"Warning+", LogLevel::warning}, {"Error+", LogLevel::error},
    };
    return choices;
}

}  // namespace

int LogListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(entries_.size() + (old_ ? old_->size() - oldFrom_ : 0));
}

const LogEntry& LogListModel::entry(int row) const {
    if (old_ && row >= entries_.size()) return old_->at(oldFrom_ + row - entries_.size());
    return entries_.at(row);
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return entry(index.row()).toText();
    return {};
}

int LogListModel::rowFrom(quint64 sequence) const {
    int low = 0;
    int high = rowCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (entry(mid).sequence < sequence)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void LogListModel::show(QList<LogEntry> entries) {
    // Both lists follow the logger's order, so one merge by sequence finds what leaves and what
    // arrives.
    const QList<LogEntry> old = std::exchange(entries_, {});
    entries_.reserve(entries.size());
    old_ = &old;
    oldFrom_ = 0;
    qsizetype next = 0;
    const auto oldBeforeNext = [&](qsizetype k) {
        return next == entries.size() || old.at(k).sequence < entries.at(next).sequence;
    };
    const auto nextBeforeOld = [&](qsizetype k) {
        return oldFrom_ == old.size() || entries.at(k).sequence < old.at(oldFrom_).sequence;
    };
    while (oldFrom_ < old.size() || next < entries.size()) {
        const int row = int(entries_.size());
        if (oldFrom_ < old.size() && next < entries.size() && old.at(oldFrom_).sequence == entries.at(next).sequence) {
            entries_.append(old.at(oldFrom_));
            ++oldFrom_;
            ++next;
        } else if (oldFrom_ < old.size() && oldBeforeNext(oldFrom_)) {
            qsizetype end = oldFrom_ + 1;
            while (end < old.size() && oldBeforeNext(end)) ++end;
            beginRemoveRows({}, row, row + int(end - oldFrom_) - 1);
            oldFrom_ = end;
            endRemoveRows();
        } else {
            qsizetype end = next + 1;
            while (end < entries.size() && nextBeforeOld(end)) ++end;
            beginInsertRows({}, row, row + int(end - next) - 1);
            for (; next < end; ++next) entries_.append(std::move(entries[next]));
            endInsertRows();
        }
    }
    old_ = nullptr;
}

void LogListModel::append(const LogEntry& entry) {
    const int row = int(entries_.size());
    beginInsertRows({}, row, row);
    entries_.append(entry);
    endInsertRows();
}

LogTextMeasure::LogTextMeasure(const QFont& font)
    : font_(font),
      fixedPitch_(QFontInfo(font).fixedPitch()),
      asciiAdvance_(QFontMetricsF(font).horizontalAdvance(u'M')),
      cjkAdvance_(std::max<double>(font.pixelSize(), QFontMetricsF(font).horizontalAdvance(QStringLiteral("中")))),
      lineHeight_(laidOutLogHeight(font, QStringLiteral("M"), 1000)),
      cjkLineHeight_(laidOutLogHeight(font, QStringLiteral("M中"), 1000)),
      emptyHeight_(laidOutLogHeight(font, QString(), 1000)) {}

int LogTextMeasure::height(const QString& text, int width) const {
    bool exact = false;
    const int quick = quickHeight(text, width, &exact);
    return exact ? quick : laidOutLogHeight(font_, text, width);
}

int LogTextMeasure::quickHeight(const QString& text, int width, bool* exact) const {
    return quickHeight(profile(text), width, exact);
}

LogTextMeasure::Profile LogTextMeasure::profile(const QString& text) const {
    // Without shaping: the widths are upper bounds, exact for the characters of a fixed-pitch
    // font.
    const QFontMetricsF fm(font_);
    Profile out;
    out.plain = fixedPitch_;
    if (text.isEmpty()) return out;
    double line = 0;  // the advance of the line so far
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        double advance = asciiAdvance_;
        if (c >= 0x20 && c < 0x7F) {
        } else if (isLogCjkChar(c)) {
            advance = cjkAdvance_;
            out.cjk = true;
        } else if (c == u'\n') {
            // A new line: its height is known only from a layout.
            out.plain = false;
            out.lines.append(line);
            line = 0;
            continue;
        } else if (isLogPlainSymbol(c)) {
            if (out.plain && fm.inFont(ch))
                advance = fm.horizontalAdvance(ch);
            else
                out.plain = false;
        } else {
            // Tabs and other controls, other scripts, and whatever another fallback font would
            // draw: wide where the wide scripts are.
            out.plain = false;
            if (c >= 0x1100) {
                advance = cjkAdvance_;
                out.cjk = true;
            }
            if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        }
        line += advance;
    }
    out.lines.append(line);
    return out;
}

int LogTextMeasure::quickHeight(const Profile& profile, int width, bool* exact) const {
    *exact = false;
    if (profile.lines.isEmpty()) {
        *exact = true;
        return emptyHeight_;
    }
    const double room = width - 2;  // the last glyph's right bearing counts for the line breaker
    // A line that overflows is estimated as filled to the brim on every line but its last.
    int lines = 0;
    for (double advance : profile.lines) lines += advance > room && room > 0 ? int(std::ceil(advance / room)) : 1;
    *exact = profile.plain && profile.lines.size() == 1 && profile.lines.front() <= room;
    return lines * (profile.cjk ? cjkLineHeight_ : lineHeight_);
}

LogViewerScreen::LogViewerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logViewerScreen"));
    auto subColor = [] { return Kit::colors().text; };

    auto* levelButton = new KitIconButton(QStringLiteral("filter_list"), 22, subColor);
    levelButton->setObjectName(QStringLiteral("levelButton"));
    levelButton->setToolTip(QStringLiteral("按级别过滤"));
    levelMenu_ = new QMenu(this);
    levelMenu_->setObjectName(QStringLiteral("levelMenu"));
    for (const LevelChoice& c : levelChoices()) {
        QAction* a = levelMenu_->addAction(QString::fromUtf8(c.label));
        const std::optional<LogLevel> level = c.level;
        connect(a, &QAction::triggered, this, [this, level] { setFilterLevel(level); });
    }
    connect(levelButton, &QAbstractButton::clicked, this,
            [this, levelButton] { levelMenu_->popup(levelButton->mapToGlobal(QPoint(0, levelButton->height()))); });
    auto* copyButton = new KitIconButton(QStringLiteral("content_copy"), 22, subColor);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setToolTip(QStringLiteral("复制日志"));
    connect(copyButton, &QAbstractButton::clicked, this, &LogViewerScreen::copyShown);
    auto* clearButton = new KitIconButton(QStringLiteral("delete_sweep"), 22, [] { return Kit::argb(kLoginRed); });
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setToolTip(QStringLiteral("清空日志"));
    connect(clearButton, &QAbstractButton::clicked, this, &LogViewerScreen::askToClear);

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 4, 16, 8);
    col->setSpacing(8);

    search_ = loginField(body, QStringLiteral("search"), QStringLiteral("搜索日志…"));
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setClearButtonEnabled(true);  // shown only while there is text, which is the query
    connect(search_, &QLineEdit::textChanged, this, &LogViewerScreen::setQuery);
    col->addWidget(search_);

    // The entries sit on the card colour: their texts are meant for it, not for every gradient.
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(6, 10, 6, 6), 14, {}, {}, {}}, body);
    card->setObjectName(QStringLiteral("logCard"));
    QVBoxLayout* cc = card->contentLayout();
    cc->setSpacing(8);
    col->addWidget(card, 1);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(8, 0, 8, 0);
    status->setSpacing(8);
    count_ = new KitLabel(QString(), 13, 500, Kit::themed(&ThemeGradientExt::subText), body);
    count_->setObjectName(QStringLiteral("countText"));
    status->addWidget(count_);
    levelChip_ = new ColorChip(QStringLiteral("filter_list"), QString(), Kit::argb(kLoginOrange), body);
    levelChip_->setObjectName(QStringLiteral("levelChip"));
    connect(levelChip_, &QAbstractButton::clicked, this, [this] { setFilterLevel(std::nullopt); });
    status->addWidget(levelChip_);
    scrollChip_ =
        new ColorChip(QStringLiteral("arrow_downward"), QStringLiteral("自动滚动"), Kit::argb(kLoginGreen), body);
    scrollChip_->setObjectName(QStringLiteral("autoScrollChip"));
    connect(scrollChip_, &QAbstractButton::clicked, this, [this] { setAutoScroll(!autoScroll_); });
    status->addWidget(scrollChip_);
    status->addStretch(1);
    cc->addLayout(status);

    auto* divider = new QWidget(body);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,60);"));
    cc->addWidget(divider);

    auto* stackHost = new QWidget(body);
    listOrEmpty_ = new QStackedLayout(stackHost);
    model_ = new LogListModel(this);
    list_ = new LogListView(model_, stackHost);
    list_->setObjectName(QStringLiteral("logList"));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    listOrEmpty_->addWidget(list_);
    auto* empty = new EmptyState(QStringLiteral("暂无日志"), QStringLiteral("inbox"), stackHost);
    empty->setObjectName(QStringLiteral("emptyState"));
    listOrEmpty_->addWidget(empty);
    cc->addWidget(stackHost, 1);

    auto* page = new GradientScaffold(new KitAppBar(QStringLiteral("应用日志"), {levelButton, copyButton, clearButton}),
                                      body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    connect(&AppLogger::instance(), &AppLogger::newLog, this, &LogViewerScreen::onNewLog);
    rebuild();
}

LogViewerScreen::~LogViewerScreen() = default;

QString LogViewerScreen::levelName(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return QStringLiteral("verbose");
        case LogLevel::debug:
            return QStringLiteral("debug");
        case LogLevel::info:
            return QStringLiteral("info");
        case LogLevel::warning:
            return QStringLiteral("warning");
        case LogLevel::error:
            return QStringLiteral("error");
        case LogLevel::fatal:
            return QStringLiteral("fatal");
    }
    return {};
}

void LogViewerScreen::setQuery(const QString& query) {
    if (search_->text() != query) search_->setText(query);  // comes back here through textChanged
    if (query_ == query) return;
    query_ = query;
    rebuild();
}

void LogViewerScreen::setFilterLevel(std::optional<LogLevel> level) {
    filterLevel_ = level;
    rebuild();
}

void LogViewerScreen::setAutoScroll(bool on) {
    autoScroll_ = on;
    refreshStatus();
}

void LogViewerScreen::rebuild() {
    const AppLogger& log = AppLogger::instance();
    seenBuffer_ = log.entries().size();
    if (!log.entries().isEmpty())
        static_cast<LogTileDelegate*>(list_->itemDelegate())
            ->forgetBefore(log.entries().first().sequence, log.entries().size());
    model_->show(log.search(query_, filterLevel_));
    refreshStatus();
}

void LogViewerScreen::onNewLog(const LogEntry& entry) {
    const qsizetype size = AppLogger::instance().entries().size();
    // The logger drops its oldest entries when its buffer is full; the list follows it then.
    if (size != seenBuffer_ + 1) {
        rebuild();
    } else {
        seenBuffer_ = size;
        if (AppLogger::matches(entry, query_, filterLevel_)) model_->append(entry);
        refreshStatus();
    }
    if (autoScroll_) {
        // After the new row is laid out; without animation.
        QTimer::singleShot(0, list_, [list = list_] {
            if (list->isVisible()) list->scrollToBottom();
        });
    }
}

void LogViewerScreen::refreshStatus() {
    count_->setText(QString::number(model_->rowCount()) + QStringLiteral(" 条日志"));
    levelChip_->setVisible(filterLevel_.has_value());
    if (filterLevel_) levelChip_->setText(QStringLiteral("过滤: ") + levelName(*filterLevel_));
    levelChip_->updateGeometry();
    static_cast<ColorChip*>(scrollChip_)->setColor(autoScroll_ ? Kit::argb(kLoginGreen) : Kit::argb(0xFF9E9E9E));
    listOrEmpty_->setCurrentIndex(model_->rowCount() == 0 ? 1 : 0);
}

void LogViewerScreen::copyShown() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) {
        toast(this, QStringLiteral("复制失败: 剪贴板不可用"));
        return;
    }
    clipboard->setText(AppLogger::instance().exportText(query_, filterLevel_));
    toast(this, QStringLiteral("已复制 ") + QString::number(model_->rowCount()) + QStringLiteral(" 条日志到剪贴板"));
}

void LogViewerScreen::askToClear() {
    zone::launch(confirmClear(QPointer<LogViewerScreen>(this)));
}

QCoro::Task<> LogViewerScreen::confirmClear(QPointer<LogViewerScreen> self) {
    const bool yes =
        co_await askConfirm(self, QStringLiteral("清空日志"), QStringLiteral("确定清空所有日志？此操作不可撤销。"),
                            QStringLiteral("确定"), true);
    if (!yes) co_return;
    AppLogger::instance().clear();
    if (!self) co_return;
    self->rebuild();
    toast(self, QStringLiteral("日志已清空"));
}
