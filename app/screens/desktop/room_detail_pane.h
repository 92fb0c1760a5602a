#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "screens/desktop/dashboard_data.h"
#include "widgets/kit_style.h"

class QLineEdit;
class QVBoxLayout;

// The alert filter at the bottom of the dashboard's right column: the own game account, the
// watched names and the minimum room average. Each field saves on Enter and when it loses the
// focus; a field the user is not in follows the settings.
class DashboardFilterPanel : public QWidget {
    Q_OBJECT
public:
    explicit DashboardFilterPanel(QWidget* parent = nullptr);
    ~DashboardFilterPanel() override;

    QLineEdit* watchField() const { return watch_; }
    QLineEdit* averageField() const { return avg_; }

    void saveWatch();
    void saveAverage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();

    QLineEdit* watch_ = nullptr;
    QLineEdit* avg_ = nullptr;
};

// The right-hand column of the dashboard: the details of the room or game a row key names, up to
// two live tournament matches, and the alert filter. It keeps no state: it follows the key and
// the live board.
class RoomDetailPane : public QWidget {
    Q_OBJECT
public:
    explicit RoomDetailPane(std::function<void()> onClose, QWidget* parent = nullptr);

    void setRowKey(const std::optional<QString>& key);
    // Draws what the live board and the settings hold now.
    void refresh();
    // Brings the running time of the game shown up to `nowMs`.
    void refreshTimes(qint64 nowMs);

    const std::optional<QString>& rowKey() const { return key_; }
    // What is shown, as text, for tests and the screenshots' readers.
    const std::optional<dash::DetailData>& details() const { return details_; }
    QStringList placeholderLines() const;
    QString averageText() const;
    QColor averageColor() const;
    // One entry per member: the shown name, the score text, whether the name is watched.
    struct MemberView {
        QString name;
        QString score;
        KitColor scoreColor;  // the muted colour of the theme in use for an unknown score
        bool watched = false;
    };
    const QList<MemberView>& members() const { return members_; }
    QString membersTitle() const;
    int matchCardCount() const;
    DashboardFilterPanel* filterPanel() const { return filter_; }

    void copyName();
    void openVoice();

private:
    void rebuildBody();

    std::function<void()> onClose_;
    std::optional<QString> key_;
    std::optional<dash::DetailData> details_;
    QList<MemberView> members_;
    QStringList watched_;
    std::optional<double> average_;

    QWidget* closeButton_ = nullptr;
    QWidget* matches_ = nullptr;
    QVBoxLayout* matchesBox_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyBox_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* subtitle_ = nullptr;
    DashboardFilterPanel* filter_ = nullptr;
    QString bodySignature_;
    QString matchesSignature_;
};
