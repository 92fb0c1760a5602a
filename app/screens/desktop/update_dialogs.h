#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include "services/app_updater.h"

class QLabel;
class QProgressBar;
class QWidget;

// The interactive update. `context` is the page that asked: once it is gone nothing more is
// shown. The shell runs the silent form 3 s after start; the settings page the full one.
//
//   zone::launch(checkAndRunWindowsUpdate(this, true));   // silent when there is nothing new
QCoro::Task<> checkAndRunWindowsUpdate(QWidget* context, bool silentWhenNone = false);
// The progress dialog, the download and the install of `info`. Failures close the dialog and end
// in the toast "更新失败：…".
QCoro::Task<> runWindowsUpdateDownload(QWidget* context, AppUpdateInfo info);

// The offer: "稍后再说" rejects, "立即更新" accepts.
class UpdateOfferDialog : public QDialog {
    Q_OBJECT
public:
    UpdateOfferDialog(const AppUpdateInfo& info, QWidget* parent);
    // "版本 <name> · <size> MB", an empty line and the note on the restart.
    static QString offerText(const AppUpdateInfo& info);
};

// The download's progress; the user cannot close it (the download ends it, or its failure).
class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* parent);

    void setProgress(qint64 received, qint64 total, const QString& stage);
    void setStage(const QString& stage);
    qint64 received() const { return received_; }
    qint64 total() const { return total_; }
    QString statusText() const;
    bool isDeterminate() const;

    // The stage, then "<received> / <total> MB（<n>%）" when the total is known.
    static QString progressText(qint64 received, qint64 total, const QString& stage);
    // received ÷ total within 0..1 when both are known and the fraction is above 0.
    static std::optional<double> fraction(qint64 received, qint64 total);

    void reject() override {}  // Esc does nothing

private:
    void refresh();
    qint64 received_ = 0;
    qint64 total_ = 0;
    QString stage_;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
};
