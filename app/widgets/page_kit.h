#pragma once

// The shared look of every page: page frames, cards, buttons, section headers, badges, the
// initial avatar and the empty and error views. Each element takes its colours from the theme in
// use (Kit::ext()) when it paints and has a fixed fallback without one; sizes of text follow the
// text scale. Nothing here keeps state beyond its parameters or starts a timer.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/kit_style.h"
#include "widgets/plain_text.h"

class QBoxLayout;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QVariantAnimation;
class KitOverlay;

// A scroll area that paints nothing of its own: its content lies on whatever the area lies on.
QScrollArea* kitScrollArea(QWidget* content = nullptr, QWidget* parent = nullptr);
// Puts `content` into `scroll` without the window-colour fill that QScrollArea::setWidget turns on.
void setScrollContent(QScrollArea* scroll, QWidget* content);

// Keeps a text editor as tall as its content, from `minLines` to `maxLines` lines (wrapped lines
// count), so that it shows no scroll bar before it holds more than `maxLines`.
void fitTextLines(QPlainTextEdit* edit, int minLines, int maxLines);

// A label of the kit. It shows its text as plain text whatever the text holds: labels carry room
// and player names and messages from the server, which must never be read as markup (a room named
// "<h1>..." stays those characters). A caller with markup of its own sets the format itself.
// With a size, the font is the kit's at `px` logical pixels times the text scale, and follows the
// scale when it changes; without one the label keeps the font it inherits.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    explicit KitLabel(const QString& text = {}, QWidget* parent = nullptr);
    KitLabel(const QString& text, double px, int weight = 400, std::optional<KitColor> color = std::nullopt,
             QWidget* parent = nullptr);
    // One icon of the icon font, `px` pixels large (icons do not follow the text scale).
    static KitLabel* icon(const QString& name, double px, std::optional<KitColor> color = std::nullopt,
                          QWidget* parent = nullptr);

    // The text colour (a theme colour is read again with every new theme); none leaves the
    // palette's. It is shown moved just far enough to read on what the label lies on
    // (Kit::readable), which is known once the label is placed.
    void setColor(std::optional<KitColor> color);
    // The colour asked for, as it is now.
    std::optional<QColor> color() const;
    // The colour drawn now.
    QColor shownColor() const { return palette().color(foregroundRole()); }
    // A label whose colour is its role on what it lies on (Kit::titleColor, Kit::mutedColor), for
    // a piece that may be placed on a card or on the bare gradient. A colour set later wins.
    enum class Role { Title, Muted };
    void setRole(Role role);
    void setTextSize(double px, int weight = 400);

protected:
    bool event(QEvent* e) override;

private:
    void applyFont();
    void applyColor();
    double px_ = 0;  // 0: the inherited font
    int weight_ = 400;
    bool icon_ = false;
    std::optional<KitColor> color_;
    std::optional<Role> role_;
    bool followsTheme_ = false;
};

// A small round icon button (back arrows, toolbar actions).
class KitIconButton : public QAbstractButton {
    Q_OBJECT
public:
    KitIconButton(const QString& icon, double iconSize, std::function<QColor()> color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    double iconSize_;
    std::function<QColor()> color_;
    bool hover_ = false;
};

// A text button of the theme's button styles with an optional icon in front of the label.
class KitButton : public QPushButton {
    Q_OBJECT
public:
    // Tonal: the primary colour's tint with primary text, for secondary actions that still need
    // weight; Danger: the same in red, for destructive ones.
    enum class Variant { Raised, Outlined, Text, Tonal, Danger };
    KitButton(Variant variant, const QString& label, const QString& icon = {}, QWidget* parent = nullptr);
    // Draws an outlined or text button's label, border and icon in `ink` instead of the primary
    // colour; none gives the primary back. Either is moved just far enough to read on what the
    // button lies on (the primary colour on a gradient of that colour, a red on a dark card).
    void setInk(std::optional<KitColor> ink);
    Variant variant() const { return variant_; }
    // The icon in front of the label (an icon font name; none for no icon), drawn in the label's ink.
    void setIconName(const QString& icon);
    // The colour of the label now.
    QColor inkColor() const;

protected:
    bool event(QEvent* e) override;

private:
    void restyle();
    QColor baseInk() const;
    Variant variant_;
    QString icon_;
    std::optional<KitColor> ink_;
    std::optional<QColor> shownInk_;
    bool restyling_ = false;
    bool restylePending_ = false;
};

// The top bar of a full-window page: transparent, a back arrow when there is a page to go back
// to, the centred title and the actions at the right.
class KitAppBar : public QWidget {
    Q_OBJECT
public:
    explicit KitAppBar(const QString& title, QList<QWidget*> actions = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString title_;
    KitIconButton* back_ = nullptr;
};

// A full-window page on the theme's background gradient: the top bar (or none), the body under it.
// The bar has its own type so that the two cannot change places in a call.
class GradientScaffold : public QWidget {
    Q_OBJECT
public:
    GradientScaffold(KitAppBar* appBar, QWidget* body, QWidget* parent = nullptr);
    // Without a top bar. (No parent here: `GradientScaffold(body, bar)` must not compile as one.)
    explicit GradientScaffold(QWidget* body);
    QWidget* body() const { return body_; }
    KitAppBar* appBar() const { return appBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* body_;
    KitAppBar* appBar_;
};

// The frame of a page shown inside the desktop shell: back button, title, hairline and actions
// over a divider, the body below, all on the card colour.
class AdaptivePageScaffold : public QWidget {
    Q_OBJECT
public:
    AdaptivePageScaffold(const QString& title, QWidget* body, QList<QWidget*> actions = {}, QWidget* parent = nullptr);
    QWidget* body() const { return body_; }
    QString title() const;
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* body_;
    QLabel* title_ = nullptr;
};

// Two scrolling columns from `breakpoint` logical pixels of width on, else one scrolling column
// with the left part over the right part.
//
// The two sizes are of distinct types, so a call cannot mix them up; either order is accepted:
//   ResponsiveTwoPane(left, right, ResponsiveTwoPane::LeftWidth{280})
//   ResponsiveTwoPane(left, right, ResponsiveTwoPane::Breakpoint{900}, ResponsiveTwoPane::LeftWidth{320})
class ResponsiveTwoPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreakpoint = 760;
    static constexpr int kLeftWidth = 300;
    // The narrowest width, in logical pixels, that shows two columns.
    struct Breakpoint {
        explicit constexpr Breakpoint(int px) : px(px) {}
        int px;
    };
    // The width of the left column, in logical pixels.
    struct LeftWidth {
        explicit constexpr LeftWidth(int px) : px(px) {}
        int px;
    };

    ResponsiveTwoPane(QWidget* left, QWidget* right, QWidget* parent = nullptr);
    ResponsiveTwoPane(QWidget* left, QWidget* right, Breakpoint breakpoint, LeftWidth leftWidth = LeftWidth{kLeftWidth},
                      QWidget* parent = nullptr);
    ResponsiveTwoPane(QWidget* left, QWidget* right, LeftWidth leftWidth,
                      Breakpoint breakpoint = Breakpoint{kBreakpoint}, QWidget* parent = nullptr);
    bool isTwoColumns() const { return twoColumns_; }
    int breakpoint() const { return breakpoint_; }
    int leftWidth() const { return leftWidth_; }
    // The layout decision, for a given available width.
    static bool twoColumnsAt(double width, Breakpoint breakpoint = Breakpoint{kBreakpoint}) {
        return width >= breakpoint.px;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitLeft();
    void arrange(bool two);

    QWidget* left_;
    QWidget* right_;
    int breakpoint_;
    int leftWidth_;
    bool twoColumns_ = false;
    bool arranged_ = false;
    QScrollArea* leftScroll_ = nullptr;
    QScrollArea* rightScroll_ = nullptr;
    QScrollArea* singleScroll_ = nullptr;
    QWidget* divider_ = nullptr;
    QVBoxLayout* leftBox_ = nullptr;
    QVBoxLayout* rightBox_ = nullptr;
    QVBoxLayout* singleBox_ = nullptr;
};

// A card's outline: its colour (which may follow the theme) and width.
struct KitBorder {
    KitBorder(KitColor color, double width = 1) : color(std::move(color)), width(width) {}
    KitBorder(const QPen& pen) : color(pen.color()), width(pen.widthF()) {}
    KitColor color;
    double width = 1;
};

struct AppCardOptions {
    QMargins padding{14, 14, 14, 14};
    double radius = 16;
    std::optional<KitColor> color;
    std::function<void()> onTap;
    std::optional<KitBorder> border;
};

// A rounded card on the card colour with a soft shadow; with onTap the whole card reacts.
class AppCard : public QWidget {
    Q_OBJECT
public:
    explicit AppCard(QWidget* child = nullptr, AppCardOptions options = {}, QWidget* parent = nullptr);
    ~AppCard() override;

    // The layout that holds the card's content (inside the padding).
    QVBoxLayout* contentLayout() const { return content_; }
    void setOnTap(std::function<void()> onTap);
    void setColor(std::optional<KitColor> color);
    const AppCardOptions& options() const { return options_; }
    QColor fillColor() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppCardOptions options_;
    QVBoxLayout* content_;
    QImage cache_;  // the filled card at its size and colour
    QRgb cacheColor_ = 0;
    QPointer<KitOverlay> shadow_;
    QVariantAnimation* ink_ = nullptr;
    QPointF inkAt_;
    bool pressed_ = false;
    bool hover_ = false;
};

// The pill-shaped main action of a page on the button gradient. Without an action it looks the
// same and ignores taps (pages pass none while the action is not available).
class GradientButton : public QAbstractButton {
    Q_OBJECT
public:
    GradientButton(const QString& label, const QString& icon, std::function<void()> onTap = {}, bool expand = false,
                   QWidget* parent = nullptr);
    ~GradientButton() override;

    void setOnTap(std::function<void()> onTap);
    bool hasAction() const { return static_cast<bool>(onTap_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<QColor> colors() const;

    QString icon_;
    std::function<void()> onTap_;
    bool expand_;
    QPointer<KitOverlay> shadow_;
    QVariantAnimation* ink_ = nullptr;
    QPointF inkAt_;
};

// A section header: icon and bold title in the title colour of what it lies on (Kit::titleColor).
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    SectionTitle(const QString& title, const QString& icon, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // A colour of its own for the icon (an accent mark); none draws it in the title colour.
    void setIconColor(std::optional<QColor> color);
    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString icon_;
    std::optional<QColor> iconColor_;
};

// A group header of the tools page: accent bar, title and a hairline to the end of the row.
class DesktopSectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSectionTitle(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// A small pill: the text in `color` on a tint of it.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(const QString& text, KitColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(KitColor color);
    QString text() const { return text_; }
    QColor color() const { return color_.get(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    KitColor color_;
};

// A rounded square with the upper-cased first character of a name.
class NameAvatar : public QWidget {
    Q_OBJECT
public:
    NameAvatar(const QString& name, double size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    // The character shown: the first one after leading blanks, upper-cased; "?" for a blank name.
    static QString initialOf(const QString& name);
    QString initial() const { return initialOf(name_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    std::optional<QColor> color_;
};

// The view of an empty list: a large icon over the message.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& message, const QString& icon, QWidget* parent = nullptr);
    QString message() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    QString icon_;
    QLabel* iconLabel_;
    QLabel* message_;
};

// The view of a failed load: error icon, the message and a retry button.
class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    QString message() const;
    QAbstractButton* retryButton() const { return retry_; }

protected:
    bool event(QEvent* e) override;

private:
    void restyle();
    QLabel* iconLabel_;
    QLabel* message_;
    KitButton* retry_;
};
