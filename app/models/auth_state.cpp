/*
 * Turns the server's login map into an AuthState, filled by position in member order.
 */
#include "models/auth_state.h"

#include "json/json_readers.h"

AuthState AuthState::fromJson(const QJsonObject& map) {
    return {J::b(map, QStringLiteral("loggedIn")), J::s(map, QStringLiteral("role")),
            J::s(map, QStringLiteral("username")), J::s(map, QStringLiteral("communityName"))};
}
