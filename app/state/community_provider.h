#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

#include "models/community.h"

class Apis;
class ApiClient;

// The communities of the server and the selected one, which is the scope of scoped calls. The
// choice is not stored here: the screens that select store it in the settings. A load still
// running when the object is destroyed ends without touching it.
class CommunityProvider : public QObject {
    Q_OBJECT
public:
    CommunityProvider(Apis& apis, ApiClient& client, QObject* parent = nullptr);

    const QList<Community>& communities() const { return communities_; }
    const std::optional<Community>& selected() const { return selected_; }
    bool loading() const { return loading_; }

    // Fetches the list unless one is loaded already (or `force`). Never throws: on failure the
    // previous list stays.
    QCoro::Task<> load(bool force = false);

    // Also sets the client's scope (an empty slug clears it).
    void select(const Community& community);
    // Changes nothing when no community of the list has the slug.
    void selectBySlug(const QString& slug);
    std::optional<Community> findBySlug(const QString& slug) const;

signals:
    void changed();

private:
    Apis& apis_;
    ApiClient& client_;
    QList<Community> communities_;
    std::optional<Community> selected_;
    bool loading_ = false;
};
