#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// A server reply of the wrong shape: a text where a number belongs, an array where an object
// belongs. It is not an ApiException (the server did not refuse anything), but its text is still
// fit to show: pages put it in place of the content like any other failure.
class ReplyFormatError : public std::runtime_error {
public:
    explicit ReplyFormatError(const QString& detail)
        : std::runtime_error(QStringLiteral("服务器返回的数据格式有误（%1）").arg(detail).toStdString()),
          detail_(detail) {}

    QString message() const { return QString::fromStdString(what()); }
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};
