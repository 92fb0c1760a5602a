#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QTimer;
class QVariantAnimation;

// The family name the "ink" banner style asks for. No font of that name ships with the program:
// the style takes the first brush-style (Kai) face the system has (inkFontFamilies).
inline const QString kInkFontFamily = QStringLiteral("PfxMaShanZheng");
// The faces the "ink" style tries in order: its own name, the Kai faces of Windows, macOS and
// Linux, then a serif CJK face, so that it never falls back to the sans-serif default.
QStringList inkFontFamilies();

// A banner's colour name as a colour; unknown names (and "gold") are gold.
QColor gbColorOf(const QString& name);
// A banner's font style name as a font family: "ink", "serif", else the theme's default (empty).
QString gbFontFamilyOf(const QString& name);

// What a community's administrators set as its group banner.
struct GroupBanner {
    QString content;  // trimmed; never empty
    QString color = QStringLiteral("gold");
    qint64 fontSize = 15;
    QString fontFamily = QStringLiteral("default");

    // Absent when the record has no content worth showing.
    static std::optional<GroupBanner> fromJson(const QJsonObject& map);
};

// The banner text typed out grapheme by grapheme with a blinking cursor, then flashed three times.
class GroupBannerLine : public QWidget {
    Q_OBJECT
public:
    struct Timing {
        int typingMs = 100;
        int flashMs = 180;
        int blinkMs = 450;
    };
    static constexpr int kFlashes = 6;

    GroupBannerLine(const GroupBanner& banner, QWidget* parent = nullptr) : GroupBannerLine(banner, Timing{}, parent) {}
    GroupBannerLine(const GroupBanner& banner, Timing timing, QWidget* parent = nullptr);
    ~GroupBannerLine() override;

    // A new text starts the typing again; colour, size or family alone only redraw.
    void setBanner(const GroupBanner& banner);

    int shownGraphemes() const { return shown_; }
    int graphemeCount() const { return static_cast<int>(graphemes_.size()); }
    bool typing() const { return typing_; }
    int flashCount() const { return flashes_; }
    QString shownText() const;
    // The size the text is drawn at (logical pixels, clamped to 12..30).
    int drawnFontSize() const;
    // The font the text is drawn in: the size, and the family of the banner's style.
    QFont textFont() const;
    QColor color() const { return gbColorOf(banner_.color); }
    QTimer* typingTimer() const { return typingTimer_; }
    QTimer* flashTimer() const { return flashTimer_; }

    // One tick of each timer (the timers call these).
    void typingTick();
    void flashTick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void finishTyping();
    void refresh();

    GroupBanner banner_;
    Timing timing_;
    QStringList graphemes_;
    int shown_ = 0;
    bool typing_ = true;
    int flashes_ = 0;
    bool started_ = false;
    QVariantAnimation* blink_ = nullptr;
    QTimer* typingTimer_ = nullptr;
    QTimer* flashTimer_ = nullptr;
    QPointer<QWidget> glow_;
};

// Loads the selected community's banner once, when first shown, and then shows it. Takes no
// space while there is nothing to show; every failure just means no banner.
class GroupBannerLoader : public QWidget {
    Q_OBJECT
public:
    explicit GroupBannerLoader(QWidget* parent = nullptr);
    GroupBannerLine* line() const { return line_; }
    bool loaded() const { return loadStarted_; }

signals:
    void finished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> load();

    bool loadStarted_ = false;
    QPointer<GroupBannerLine> line_;
};
