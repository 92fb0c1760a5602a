#pragma once

#include <QNetworkCookieJar>
#include <QString>

// The login session's cookies, kept across runs in one file of the cookie folder. The file is
// rewritten atomically, once per change, and readable by the user alone: the session cookie is a
// credential. Expired cookies and unreadable entries of the file are dropped when it is read.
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
    // How many times the file was written: one change, one write.
    int writes() const { return writes_; }

private:
    void load();
    bool save();

    QString folder_;
    int writes_ = 0;
    // Set while the toolkit replaces cookies: it deletes the old one and inserts the new one, and
    // a file written in between would hold neither (a kill there lost the login).
    bool replacing_ = false;
};
