#pragma once

#include <QNetworkCookieJar>
#include <QString>

// The login session's cookies, kept across runs in one file of the cookie folder. The file is
// rewritten atomically and readable by the user alone: the session cookie is a credential.
class FileCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit FileCookieJar(QString folder, QObject* parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;

    // Deletes every cookie, in memory and on disk.
    void clearAll();
    QList<QNetworkCookie> all() const { return allCookies(); }
    QString filePath() const;

private:
    void load();
    bool save();

    QString folder_;
};
