#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "services/app_logger.h"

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

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    const LogEntry& entry(int row) const { return entries_.at(row); }

    void reset(QList<LogEntry> entries);
    void append(const LogEntry& entry);

private:
    QList<LogEntry> entries_;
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
