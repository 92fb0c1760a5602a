#include "screens/login/log_viewer_screen.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "screens/login/login_widgets.h"
#include "services/zone.h"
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

QFont logMonoFont(double px) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(int(px * Kit::textScale() + 0.5));
    return f;
}

QString shownPart(const QString& text) {
    return text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text;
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

// Draws the entries as tiles: time, level letter, tag and copy icon over the message, then the
// stack trace in red. Heights are kept per row for the width they were measured at.
class LogTileDelegate : public QAbstractItemDelegate {
public:
    LogTileDelegate(LogListModel* model, QListView* view) : QAbstractItemDelegate(view), model_(model), view_(view) {}

    LogTileGeometry geometry(const LogEntry& e, const QRect& itemRect) const {
        LogTileGeometry g;
        g.box = QRectF(itemRect).adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY);
        const QRectF inner = g.box.adjusted(kPad, kPad - 2, -kPad, -(kPad - 2));
        const double headH = QFontMetricsF(Kit::font(12, 600)).height() + 4;
        g.head = QRectF(inner.left(), inner.top(), inner.width(), headH);
        g.copy = QRectF(inner.right() - kCopyIcon - 2, inner.top() + (headH - kCopyIcon) / 2 - 1, kCopyIcon + 4,
                        kCopyIcon + 2);
        const int w = std::max(40, int(inner.width()));
        const double msgH = textHeight(shownPart(e.message), logMonoFont(12), w);
        g.message = QRectF(inner.left(), g.head.bottom() + kGap, w, msgH);
        if (e.stackTrace && !e.stackTrace->isEmpty()) {
            const double stackH = textHeight(shownPart(*e.stackTrace), logMonoFont(11), w);
            g.stack = QRectF(inner.left(), g.message.bottom() + kGap, w, stackH);
        }
        return g;
    }

    static double textHeight(const QString& text, const QFont& font, int width) {
        const QFontMetrics fm(font);
        return fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWrapAnywhere, text).height();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = view_->viewport()->width();
        if (width != measuredWidth_ || heights_.size() != model_->rowCount()) {
            if (width != measuredWidth_) heights_.clear();
            measuredWidth_ = width;
            heights_.resize(model_->rowCount(), -1);
        }
        int& h = heights_[index.row()];
        if (h < 0) {
            const LogTileGeometry g = geometry(model_->entry(index.row()), QRect(0, 0, width, 100));
            const double bottom = g.stack.isNull() ? g.message.bottom() : g.stack.bottom();
            h = int(bottom + kPad - 2 + kOuterY + 1);
        }
        return {width, h};
    }

    // The rows changed: the cached heights no longer belong to them.
    void forget() { heights_.clear(); }
    void forgetFrom(int row) {
        if (row < heights_.size()) heights_.resize(row);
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
        if (option.state & QStyle::State_Selected) fill = Kit::withOpacity(loginPrimary(), 0.12);
        p->setPen(border);
        p->setBrush(fill);
        p->drawRoundedRect(g.box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

        // First line: time, level letter, tag, copy icon.
        double x = g.head.left();
        const QFont small = logMonoFont(12);
        p->setFont(small);
        p->setPen(loginSubText());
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
        p->setPen(color);
        p->drawText(badge, Qt::AlignCenter, QString(logLevelLetter(e.level)));
        x = badge.right() + 8;
        p->setFont(Kit::font(12, 600));
        const QRectF tagBox(x, g.head.top(), std::max(0.0, g.copy.left() - x - 6), g.head.height());
        p->drawText(tagBox, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(e.tag, Qt::ElideRight, int(tagBox.width())));
        Kit::drawIcon(*p, g.copy, "content_copy", kCopyIcon, loginSubText());

        p->setFont(logMonoFont(12));
        p->setPen(loginText());
        p->drawText(g.message, Qt::TextWrapAnywhere, shownPart(e.message));
        if (!g.stack.isNull()) {
            p->setFont(logMonoFont(11));
            p->setPen(Kit::argb(0xFFD32F2F));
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
    LogListModel* model_;
    QListView* view_;
    mutable int measuredWidth_ = -1;
    mutable QList<int> heights_;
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

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    if (role == Qt::DisplayRole) return entries_.at(index.row()).toText();
    return {};
}

void LogListModel::reset(QList<LogEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void LogListModel::append(const LogEntry& entry) {
    const int row = int(entries_.size());
    beginInsertRows({}, row, row);
    entries_.append(entry);
    endInsertRows();
}

LogViewerScreen::LogViewerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logViewerScreen"));
    auto subColor = [] { return loginText(); };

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
    count_ = new KitLabel(QString(), 13, 500, loginSubText(), body);
    count_->setObjectName(QStringLiteral("countText"));
    status->addWidget(count_);
    levelChip_ = new LoginChip(QStringLiteral("filter_list"), QString(), Kit::argb(kLoginOrange), body);
    levelChip_->setObjectName(QStringLiteral("levelChip"));
    connect(levelChip_, &QAbstractButton::clicked, this, [this] { setFilterLevel(std::nullopt); });
    status->addWidget(levelChip_);
    scrollChip_ =
        new LoginChip(QStringLiteral("arrow_downward"), QStringLiteral("自动滚动"), Kit::argb(kLoginGreen), body);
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
    list_ = new QListView(stackHost);
    list_->setObjectName(QStringLiteral("logList"));
    list_->setModel(model_);
    list_->setItemDelegate(new LogTileDelegate(model_, list_));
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
    static_cast<LogTileDelegate*>(list_->itemDelegate())->forget();
    model_->reset(log.search(query_, filterLevel_));
    refreshStatus();
}

void LogViewerScreen::onNewLog(const LogEntry& entry) {
    const qsizetype size = AppLogger::instance().entries().size();
    // The logger drops its oldest entries when its buffer is full; the list follows it then.
    if (size != seenBuffer_ + 1) {
        rebuild();
    } else {
        seenBuffer_ = size;
        if (AppLogger::matches(entry, query_, filterLevel_)) {
            static_cast<LogTileDelegate*>(list_->itemDelegate())->forgetFrom(model_->rowCount());
            model_->append(entry);
        }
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
    static_cast<LoginChip*>(scrollChip_)->setColor(autoScroll_ ? Kit::argb(kLoginGreen) : Kit::argb(0xFF9E9E9E));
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
