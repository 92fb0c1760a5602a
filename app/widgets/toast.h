#pragma once

#include <QString>
#include <QWidget>

// The one feedback channel of every page: a floating message at the bottom of the window of
// `context`, replacing the message on screen (no queue builds up).
void toast(QWidget* context, const QString& message);

// The floating message itself; one per window at most.
class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 4000;

    Toast(const QString& message, QWidget* window);
    QString message() const { return message_; }
    QColor background() const;
    QColor foreground() const;
    // The message shown in `window` now, if any.
    static Toast* current(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QString message_;
    QString shown_;  // the message with break points in its long runs
};
