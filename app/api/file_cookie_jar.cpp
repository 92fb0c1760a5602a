/*
 * Keeps the cookies of a QNetworkCookieJar in a JSON file: the constructor reads it into memory,
 * and changes to the jar write the whole list out again. The base class stores the cookies and
 * matches them to addresses; the overrides detect a change and call save(). While
 * setCookiesFromUrl() runs, the base class calls the virtual deleteCookie() for cookies it
 * replaces, so replacing_ holds back the write there and one write follows at the end.
 */
#include "api/file_cookie_jar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSaveFile>

#include "base/app_logger.h"

namespace {
constexpr auto kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

// Trailing slashes are cut so that filePath() adds exactly one: "/a/b//" becomes "/a/b", while "/"
// alone is kept.
FileCookieJar::FileCookieJar(QString folder, QObject* parent) : QNetworkCookieJar(parent), folder_(std::move(folder)) {
    while (folder_.endsWith(u'/') && folder_.size() > 1) folder_.chop(1);
    // mkpath() also succeeds for a folder that exists, so its permissions are set again at each
    // start. A directory needs the execute bit to be entered.
    if (QDir().mkpath(folder_))
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    load();
}

QString FileCookieJar::filePath() const {
    return folder_ + QStringLiteral("/cookies.json");
}

void FileCookieJar::load() {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // The next change rewrites the file whole; until then nobody is logged in.
        AppLogger::warning(QStringLiteral("Http"), QStringLiteral("Cookie 文件已损坏，已忽略"));
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) continue;
        QNetworkCookie c(name.toUtf8(), o.value(QStringLiteral("value")).toString().toUtf8());
        c.setDomain(o.value(QStringLiteral("domain")).toString());
        c.setPath(o.value(QStringLiteral("path")).toString());
        c.setSecure(o.value(QStringLiteral("secure")).toBool());
        c.setHttpOnly(o.value(QStringLiteral("httpOnly")).toBool());
        // A missing key marks a session cookie. A key that is present but null or not a string
        // reads as an empty text, which is no valid date, so that entry is dropped.
        const QJsonValue expires = o.value(QStringLiteral("expires"));
        if (!expires.isUndefined()) {
            // An expiry that cannot be read must not turn the cookie into one that never expires.
            const QDateTime at = QDateTime::fromString(expires.toString(), Qt::ISODate);
            if (!at.isValid() || at < now) continue;
            c.setExpirationDate(at);
        }
        cookies.append(c);
    }
    // Fills the base class's list directly, without passing through the overrides, so loading does
    // not write the file.
    setAllCookies(cookies);
}

bool FileCookieJar::save() {
    QJsonArray rows;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& c : allCookies()) {
        if (!c.isSessionCookie() && c.expirationDate() < now) continue;
        QJsonObject o{{QStringLiteral("name"), QString::fromUtf8(c.name())},
                      {QStringLiteral("value"), QString::fromUtf8(c.value())},
                      {QStringLiteral("domain"), c.domain()},
                      {QStringLiteral("path"), c.path()},
                      {QStringLiteral("secure"), c.isSecure()},
                      {QStringLiteral("httpOnly"), c.isHttpOnly()}};
        if (!c.isSessionCookie()) o.insert(QStringLiteral("expires"), c.expirationDate().toUTC().toString(Qt::ISODate));
        rows.append(o);
    }
    QDir().mkpath(folder_);
    // The data goes to a temporary file that commit() renames over the old one. A failed write()
    // is remembered and makes commit() fail, so its result is not tested here.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        AppLogger::warning(QStringLiteral("Http"), QStringLiteral("无法保存 Cookie：") + file.errorString());
        return false;
    }
    // Set before the cookie values are written into the temporary file.
    file.setPermissions(kUserOnly);
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        AppLogger::warning(QStringLiteral("Http"), QStringLiteral("无法保存 Cookie：") + file.errorString());
        return false;
    }
    QFile::setPermissions(filePath(), kUserOnly);
    ++writes_;
    return true;
}

bool FileCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    const int before = allCookies().size();
    replacing_ = true;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    replacing_ = false;
    // A reply that only deletes (an expired Set-Cookie) changes the jar without adding to it.
    if (added || allCookies().size() != before) save();
    return added;
}

bool FileCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    const bool removed = QNetworkCookieJar::deleteCookie(cookie);
    if (removed && !replacing_) save();
    return removed;
}

QList<QNetworkCookie> FileCookieJar::cookiesForUrl(const QUrl& url) const {
    return QNetworkCookieJar::cookiesForUrl(url);
}

void FileCookieJar::clearAll() {
    // This bypasses deleteCookie(), so the write has to be asked for; it stores an empty array.
    setAllCookies({});
    save();
}
