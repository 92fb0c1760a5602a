#pragma once

// The dialogs of the voice-room page, drawn over the page itself: a scrim with a card in the
// middle. A dismissible one closes on a tap outside its card.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "screens/voice/voice_room_rules.h"
#include "widgets/kit_style.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

// The few widgets the page and its dialogs both draw.
namespace voiceroom {
// Text from anywhere, shown as plain text in the kit's font; a kit label, so its colour (the
// theme's text colour when none is given) is held to what it lies on and follows a new theme.
QLabel* textLabel(const QString& text, double px, int weight, std::optional<KitColor> color = std::nullopt);
// An icon with `pad` pixels of room, so that its glyph lines up with the text beside it; its
// picture is drawn again in the colours of every new theme.
QLabel* iconLabel(const char* name, double px, KitColor color, int pad);
}  // namespace voiceroom

class VoiceOverlay : public QWidget {
    Q_OBJECT
public:
    VoiceOverlay(QWidget* page, bool dismissible);
    bool dismissible() const { return dismissible_; }
    QWidget* card() const { return card_; }
    // Closes the dialog (it deletes itself).
    void dismiss();
    // A tap at `pos` (page coordinates): outside the card it dismisses a dismissible dialog.
    void tapAt(const QPoint& pos);

signals:
    void closed();

protected:
    QVBoxLayout* content() const { return content_; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QPushButton* addButtons(const QString& confirm, bool danger, std::function<void()> onConfirm);

private:
    bool dismissible_;
    bool closing_ = false;
    QWidget* card_;
    QVBoxLayout* content_;
};

// Asks for a nickname, with the community's player names as suggestions.
class NickModal : public VoiceOverlay {
    Q_OBJECT
public:
    NickModal(QWidget* page, bool dismissible, QStringList names, const QString& initialText, const QString& title,
              const QString& confirmText, std::function<void(const QString&)> onConfirm);

    QLineEdit* field() const { return field_; }
    QStringList shownNames() const { return shown_; }
    QLabel* emptyLabel() const { return empty_; }
    QString title() const { return title_; }
    void pick(const QString& name);
    void confirm();

private:
    void refresh();

    QStringList names_;
    QString title_;
    QString filter_;
    QStringList shown_;
    std::function<void(const QString&)> onConfirm_;
    QLineEdit* field_;
    QListWidget* list_;
    QLabel* empty_;
};

// Chooses how long a participant is banned.
class BanModal : public VoiceOverlay {
    Q_OBJECT
public:
    BanModal(QWidget* page, const QString& nickname, qint64 selectedMs, const QList<voiceroom::BanOption>& options,
             std::function<void(qint64)> onSelect, std::function<void()> onConfirm);
    qint64 selectedMs() const { return selected_; }
    void select(qint64 ms);
    QList<QPushButton*> chips() const { return chips_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    void restyle();
    qint64 selected_;
    QList<voiceroom::BanOption> options_;
    QList<QPushButton*> chips_;
    std::function<void(qint64)> onSelect_;
    QPushButton* confirm_ = nullptr;
};

// A question with "取消" and one confirming verb; the answer is true, false, or none (a tap outside).
class ConfirmOverlay : public VoiceOverlay {
    Q_OBJECT
public:
    ConfirmOverlay(QWidget* page, const QString& title, const QString& text, const QString& yes,
                   std::function<void(std::optional<bool>)> onAnswer);
    void answer(std::optional<bool> yes);

private:
    std::function<void(std::optional<bool>)> onAnswer_;
    bool answered_ = false;
};
