#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The administrator login as the server confirms it.
struct AuthState {
    bool loggedIn = false;
    std::optional<QString> role;  // "super_admin", or the role of a community administrator
    std::optional<QString> username;
    std::optional<QString> communityName;  // the community a community administrator manages

    static AuthState fromJson(const QJsonObject& map);
    static AuthState loggedOut() { return {}; }

    bool isSuperAdmin() const { return role == QLatin1String("super_admin"); }

    friend bool operator==(const AuthState&, const AuthState&) = default;
};
