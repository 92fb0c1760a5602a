#pragma once

// Checks on a page's widget tree, for the tests of any page.

#include <QLabel>
#include <QStringList>
#include <QWidget>

// The labels under `root` that would read their text as markup, as "objectName: text". Labels
// show names and messages from outside, so every one of them must be plain text.
inline QStringList labelsReadingMarkup(const QWidget* root) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (l->textFormat() != Qt::PlainText) out << l->objectName() + QStringLiteral(": ") + l->text();
    }
    return out;
}

// The label under `root` showing exactly `text`, or null.
inline QLabel* labelShowing(const QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->text() == text) return l;
    }
    return nullptr;
}
