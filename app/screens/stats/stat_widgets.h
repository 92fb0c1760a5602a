#pragma once

// What the statistics pages of the tools pane share beyond the kit: the view shown instead of the
// content, a player's name over a line, the direct fetch of a reply and the page that follows the
// selected community.

#include <QAbstractButton>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "api/api_client.h"
#include "models/player_fx.h"
#include "widgets/kit_parts.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class PartHolder;
class QVBoxLayout;
class QVariantAnimation;
class AdaptivePageScaffold;
class KitIconButton;

namespace stats {

// What a page shows instead of its content: the busy ring while loading, "加载失败：" and the error
// after a failure, else nothing.
QWidget* stateView(bool loading, const std::optional<QString>& error);

// The name of a player with its effect (in the theme's text colour) over a smaller line (the score,
// the base score, ...).
QWidget* nameColumn(const QString& name, const std::optional<PlayerFx>& fx, const QString& line,
                    QLabel** lineLabel = nullptr);

// A reply read through the client directly (no catalogue call): the object it holds, or the text
// of its failure. Never throws.
struct Fetched {
    QJsonObject object;
    QList<QJsonObject> list;
    std::optional<QString> error;
};
enum class FetchShape { Object, List };
QCoro::Task<Fetched> fetch(QString path, Query query, QString call, FetchShape shape);

// A page that follows the selected community: it loads when first shown and again whenever the
// selected community's slug changes; each load has a generation, and only the newest one may
// touch the page.
class CommunityPage : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    explicit CommunityPage(QWidget* parent = nullptr);
    ~CommunityPage() override;

    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_(); }
    const QString& lastSlug() const { return lastSlug_; }
    // Starts a load of the page's data unless no community is selected (the refresh action).
    void reload();

signals:
    // After every change of what the page shows.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // Begins a load; `generation` is the one to hand back to isCurrent().
    virtual void startLoad(int generation) = 0;
    bool isCurrent(int generation) const { return generation == generation_; }

private:
    void followCommunity();

    Clock clock_;
    QString lastSlug_;
    int generation_ = 0;
    bool following_ = false;
};

}  // namespace stats
