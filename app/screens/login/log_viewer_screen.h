#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "base/app_logger.h"

class QLineEdit;
class QListView;
class QMenu;
class QStackedLayout;
class KitLabel;
class QAbstractButton;

// The entries the log viewer shows, oldest first. New entries are appended in place so that a
// busy log never rebuilds the whole list.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const LogEntry& entry(int row) const;
    // The first row whose entry is `sequence` or came after it; rowCount() when none did.
    int rowFrom(quint64 sequence) const;

    // Shows `entries`, which are in the logger's order. Rows that stay are kept (with the view's
    // selection and current row); the others leave or arrive in runs rather than by a reset, in
    // one pass over both lists.
    void show(QList<LogEntry> entries);
    void append(const LogEntry& entry);

private:
    QList<LogEntry> entries_;
    // During show(): entries_ holds the rows already settled, and the old rows from
    // oldFrom_ on follow them, so the model reads consistently at every signal.
    const QList<LogEntry>* old_ = nullptr;
    qsizetype oldFrom_ = 0;
};

// How tall a log text is when wrapped at a width. A text of one line that fits is answered from
// the font's line heights without laying it out; anything else is laid out as it will be drawn.
class LogTextMeasure {
public:
    // What a height without a layout needs of a text at any width: its lines' advances (the
    // text's own line breaks), whether each character's advance is its glyph's, and whether the
    // CJK fallback font draws some of it. Made once per text, it answers every width.
    struct Profile {
        QList<double> lines;
        bool plain = true;
        bool cjk = false;
    };

    explicit LogTextMeasure(const QFont& font);
    int height(const QString& text, int width) const;
    // The height without a layout: exact for a text of one line that fits (`exact` is then set),
    // otherwise estimated from the characters' advances and the font's line heights.
    int quickHeight(const QString& text, int width, bool* exact) const;
    int quickHeight(const Profile& profile, int width, bool* exact) const;
    Profile profile(const QString& text) const;
    const QFont& font() const { return font_; }

private:
    QFont font_;
    bool fixedPitch_ = false;
    double asciiAdvance_ = 0;
    double cjkAdvance_ = 0;
    int lineHeight_ = 0;     // a line drawn by the font itself
    int cjkLineHeight_ = 0;  // a line that needs the CJK fallback font
    int emptyHeight_ = 0;
};

// The app's in-memory log: filtered by a minimum level and a search text, followed live, copied
// to the clipboard or cleared.
class LogViewerScreen : public QWidget {
    Q_OBJECT
public:
    explicit LogViewerScreen(QWidget* parent = nullptr);
    ~LogViewerScreen() override;

    QString query() const { return query_; }
    std::optional<LogLevel> filterLevel() const { return filterLevel_; }
    bool autoScroll() const { return autoScroll_; }
    int shownCount() const { return model_->rowCount(); }
    const LogListModel& model() const { return *model_; }
    QListView* listView() const { return list_; }

    void setQuery(const QString& query);
    void setFilterLevel(std::optional<LogLevel> level);
    void setAutoScroll(bool on);
    // The copy button: the shown entries' text to the clipboard.
    void copyShown();
    // The clear button: asks first, clears only on "确定".
    void askToClear();

    static QString levelName(LogLevel level);

private:
    static QCoro::Task<> confirmClear(QPointer<LogViewerScreen> self);
    void onNewLog(const LogEntry& entry);
    void rebuild();
    void refreshStatus();

    QString query_;
    std::optional<LogLevel> filterLevel_;
    bool autoScroll_ = true;
    qsizetype seenBuffer_ = 0;

    LogListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    KitLabel* count_ = nullptr;
    QAbstractButton* levelChip_ = nullptr;
    QAbstractButton* scrollChip_ = nullptr;
    QStackedLayout* listOrEmpty_ = nullptr;
    QMenu* levelMenu_ = nullptr;
};
