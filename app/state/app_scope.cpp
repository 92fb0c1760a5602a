/*
 * Makes one scope object reachable from anywhere and builds the shared providers and services when
 * they are first asked for. Each becomes a QObject child of the scope, so later calls return the
 * same instance and it is deleted with the scope. The theme and the live board also follow the
 * community provider, so asking for either creates that one too.
 */
#include "state/app_scope.h"

#include "api/apis.h"
#include "services/audio_service.h"
#include "services/subscription_service.h"
#include "state/app_settings.h"
#include "state/auth_provider.h"
#include "state/community_provider.h"
#include "state/live_board.h"
#include "theme/theme_provider.h"

namespace {
AppScope* g_scope = nullptr;
}

AppScope::AppScope(AppSettings& settings, ApiClient& api, Apis& apis, AudioService& audio, QObject* parent)
    : QObject(parent), settings_(settings), api_(api), apis_(apis), audio_(audio) {
    g_scope = this;
}

// A scope made later may have taken the pointer over; it is then left alone.
AppScope::~AppScope() {
    // Children (the lazily created objects) go with the QObject tree; the given values are the
    // entry's and stay.
    if (g_scope == this) g_scope = nullptr;
}

// Needs a living scope: Q_ASSERT does nothing in release builds, so ask exists() first where there
// may be none.
AppScope& AppScope::current() {
    Q_ASSERT(g_scope);
    return *g_scope;
}

bool AppScope::exists() { return g_scope != nullptr; }

ThemeProvider& AppScope::theme() {
    if (!theme_) {
        theme_ = new ThemeProvider(this);
        // Without a choice of the user's, the selected community's theme is the one in use.
        CommunityProvider* communities = &this->communities();
        // The theme provider is the connection's context, so the lambda is no longer called once
        // it is deleted. The comparison skips changes that leave the community's theme the same.
        connect(communities, &CommunityProvider::changed, theme_, [t = theme_, communities] {
            const auto& selected = communities->selected();
            if (selected && selected->themeId != t->communityThemeId()) {
                t->setCommunityTheme(static_cast<int>(selected->themeId));
            }
        });
    }
    return *theme_;
}

AuthProvider& AppScope::auth() {
    if (!auth_) auth_ = new AuthProvider(apis_, this);
    return *auth_;
}

CommunityProvider& AppScope::communities() {
    if (!communities_) communities_ = new CommunityProvider(apis_, api_, this);
    return *communities_;
}

SubscriptionService& AppScope::subscriptions() {
    if (!subscriptions_) {
        AppSettings* s = &settings_;
        // Each getter reads the setting when it is called, not a copy taken now, so a changed
        // setting needs no new service.
        SubscriptionService::Getters g{
            [s] { return s->soundEnabled; },
            [s] { return s->notifyEnabled; },
            [s] { return s->vibrateEnabled; },
            [s] { return s->pollIntervalSec; },
            [s] { return s->minAvgScoreAlert; },
            [s] { return s->watchNames; },
            [s] { return s->localProfileId; },
        };
        subscriptions_ = new SubscriptionService(apis_, audio_, std::move(g), this);
    }
    return *subscriptions_;
}

LiveBoard& AppScope::liveBoard() {
    if (!liveBoard_) {
        AppSettings* s = &settings_;
        liveBoard_ = new LiveBoard(apis_, [s] { return s->pollIntervalSec; }, this);
        connect(&communities(), &CommunityProvider::changed, liveBoard_, &LiveBoard::syncScope);
    }
    return *liveBoard_;
}
