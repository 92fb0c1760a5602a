/*
 * Fetches the community list and keeps one community selected, passing its slug to the API client
 * so that scoped requests follow the selection; changed() reports both.
 */
#include "state/community_provider.h"

#include <QPointer>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "base/zone.h"

CommunityProvider::CommunityProvider(Apis& apis, ApiClient& client, QObject* parent)
    : QObject(parent), apis_(apis), client_(client) {}

QCoro::Task<> CommunityProvider::load(bool force) {
    // An empty list counts as not loaded, so it is asked for again.
    if (!force && !communities_.isEmpty()) co_return;
    const QPointer<CommunityProvider> self(this);
    loading_ = true;
    emit changed();
    std::optional<QList<Community>> fetched;
    try {
        fetched = co_await apis_.communities();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Community"),
                           QStringLiteral("社区列表加载失败：") + zone::describe(std::current_exception()));
    }
    if (!self) co_return;  // destroyed while the list was on its way
    if (fetched) communities_ = std::move(*fetched);
    // Reached after a failure too, or loading() would stay true.
    loading_ = false;
    emit changed();
}

void CommunityProvider::select(const Community& community) {
    // A copy, so a later load() can replace the list without disturbing it.
    selected_ = community;
    // Set before the signal, so requests made by listeners use the new scope.
    client_.setCommunity(community.slug);
    emit changed();
}

void CommunityProvider::selectBySlug(const QString& slug) {
    if (const auto found = findBySlug(slug)) select(*found);
}

std::optional<Community> CommunityProvider::findBySlug(const QString& slug) const {
    for (const Community& c : communities_)
        if (c.slug == slug) return c;
    return std::nullopt;
}
