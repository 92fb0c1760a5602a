#include "json/reply_text.h"

QString cutReplyText(const QString& text, qsizetype maxChars, qsizetype maxLines) {
    maxChars = std::max<qsizetype>(maxChars, 1);
    maxLines = std::max<qsizetype>(maxLines, 1);
    // Only the part that can be kept is looked at, so a huge text costs no more than a short one.
    qsizetype end = std::min(text.size(), maxChars);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i) == u'\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) return text;
    // Never split a surrogate pair: half a character draws as a box.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    while (end > 0 && (text.at(end - 1) == u'\n' || text.at(end - 1) == u'\r')) --end;
    return text.left(end) + QStringLiteral("…");
}

QString shownErrorText(std::exception_ptr error, const QString& unknown) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return unknown;
    }
}

QString errorText(const std::exception& error) {
    return cutReplyText(QString::fromUtf8(error.what()));
}
