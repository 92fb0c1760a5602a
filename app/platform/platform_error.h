#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure of a desktop facility (launch at login, the update) whose text is fit to show to the
// user as it is, after a prefix such as "设置失败：" or "更新失败：".
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
