#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <optional>

#include "screens/admin/admin_rules.h"

class QLineEdit;
class QVBoxLayout;
class QPushButton;

// Raises the fixed score of the community's players who win often and lowers it for those who
// lose often, previewed first and applied in one batch.
class BatchWinrateScreen : public QWidget {
    Q_OBJECT
public:
    explicit BatchWinrateScreen(QWidget* parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> apply();
    // The preview button: fetch, then show the preview.
    void previewPressed();

    admin::BatchFields fields() const;
    QList<admin::BatchPreviewRow> preview() const { return admin::computePreview(rows_, fields()); }
    bool loading() const { return loading_; }
    bool previewShown() const { return previewShown_; }
    const QList<QJsonObject>& rows() const { return rows_; }
    // The community the rows were fetched for; none before the first fetch and after a change of
    // the selected community, which clears the preview.
    std::optional<qint64> rowsCommunity() const { return rowsCommunity_; }
    QLineEdit* highField() const { return high_; }
    QLineEdit* raiseField() const { return raise_; }
    QLineEdit* lowField() const { return low_; }
    QLineEdit* lowerField() const { return lower_; }
    QLineEdit* minGamesField() const { return minGames_; }
    QPushButton* previewButton() const { return previewButton_; }
    QPushButton* applyButton() const { return applyButton_; }

private:
    void render();
    void communityChanged();
    void renderRows(const QList<admin::BatchPreviewRow>& rows);

    QList<QJsonObject> rows_;
    std::optional<qint64> rowsCommunity_;
    bool loading_ = false;
    bool previewShown_ = false;
    QLineEdit* high_;
    QLineEdit* raise_;
    QLineEdit* low_;
    QLineEdit* lower_;
    QLineEdit* minGames_;
    QPushButton* previewButton_;
    QPushButton* applyButton_;
    QVBoxLayout* list_;
};
