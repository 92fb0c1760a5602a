/*
 * Fetches a community's announcement and shows it as a line that types itself out, flashes and
 * then rests. The loader requests it on its first show and, if a usable banner comes back, puts a
 * GroupBannerLine into its layout. The line moves through its phases with two timers: typing
 * reveals one grapheme per tick, then flashing counts up to kFlashes. Painting and glow read the
 * same typing_, shown_ and flashes_ fields, so each change to them is followed by a repaint.
 */
#include "screens/grouping/group_banner.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "api/apis.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "base/zone.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"

namespace {

// Used for the box and for its glow alike, so that their corners match.
constexpr double kRadius = 12;
constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kIconPx = 18;
constexpr int kGap = 8;

// Splits text into what a reader sees as single characters, so that typing never shows half of
// one. "A👍" is three QChars, but the boundaries at 1 and 3 give two entries. Empty text gives an
// empty list.
QStringList graphemesOf(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from) out << text.mid(from, to - from);
        from = to;
    }
    return out;
}

}  // namespace

// In order of preference: Qt takes the first family that is installed, so the ink font leads and
// the system fonts stand in for it.
QStringList inkFontFamilies() {
    return {kInkFontFamily,
            QStringLiteral("KaiTi"),            // Windows
            QStringLiteral("STKaiti"),          // macOS
            QStringLiteral("Kaiti SC"),         // macOS
            QStringLiteral("AR PL UKai CN"),    // Linux (fonts-arphic-ukai)
            QStringLiteral("AR PL KaitiM GB"),  // Linux, older
            QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("SimSun")};
}

QColor gbColorOf(const QString& name) {
    static const QHash<QString, QRgb> colors = {
        {QStringLiteral("red"), 0xFFFF6B6B},   {QStringLiteral("blue"), 0xFF64B5F6},
        {QStringLiteral("green"), 0xFF69F0AE}, {QStringLiteral("purple"), 0xFFB388FF},
        {QStringLiteral("white"), 0xFFF5F5F5}, {QStringLiteral("pink"), 0xFFF48FB1},
        {QStringLiteral("cyan"), 0xFF4DD0E1},
    };
    // An unknown name gives this gold, and so does "gold" itself, which has no entry in the table.
    return QColor::fromRgba(colors.value(name, 0xFFFFD54F));
}

// An empty result means that the default font stays.
QString gbFontFamilyOf(const QString& name) {
    if (name == QLatin1String("ink")) return kInkFontFamily;
    if (name == QLatin1String("serif")) return QStringLiteral("serif");
    return {};
}

std::optional<GroupBanner> GroupBanner::fromJson(const QJsonObject& map) {
    GroupBanner b;
    // One line typed out grapheme by grapheme: a long text would never finish.
    b.content = cutReplyText(J::s(map, QStringLiteral("content")).value_or(QString()).trimmed(), 120, 1);
    // Text that is blank after trimming counts as no banner, while a missing colour, size or font
    // merely falls back to a default.
    if (b.content.isEmpty()) return std::nullopt;
    b.color = J::s(map, QStringLiteral("color")).value_or(QStringLiteral("gold"));
    // Stored as received; drawnFontSize() limits it when it is used.
    b.fontSize = J::i(map, QStringLiteral("fontSize")).value_or(15);
    b.fontFamily = J::s(map, QStringLiteral("fontFamily")).value_or(QStringLiteral("default"));
    return b;
}

// ---------------------------------------------------------------------------------------------

GroupBannerLine::GroupBannerLine(const GroupBanner& banner, Timing timing, QWidget* parent)
    : QWidget(parent), banner_(banner), timing_(timing), graphemes_(graphemesOf(banner.content)) {
    // The height is fixed to sizeHint(), so a change of font size needs updateGeometry() to take
    // effect.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    blink_ = new QVariantAnimation(this);
    blink_->setStartValue(0.0);
    blink_->setEndValue(1.0);
    blink_->setDuration(timing_.blinkMs);
    // Loops until stopped, which finishTyping() does; each new value triggers a repaint of line
    // and glow.
    blink_->setLoopCount(-1);
    connect(blink_, &QVariantAnimation::valueChanged, this, &GroupBannerLine::refresh);
    blink_->start();
    typingTimer_ = new QTimer(this);
    typingTimer_->setInterval(timing_.typingMs);
    connect(typingTimer_, &QTimer::timeout, this, &GroupBannerLine::typingTick);
    flashTimer_ = new QTimer(this);
    flashTimer_->setInterval(timing_.flashMs);
    connect(flashTimer_, &QTimer::timeout, this, &GroupBannerLine::flashTick);

    // The glow reaches beyond the box; it is painted underneath without taking layout space.
    const int reach = KitBlur::reach(KitBlur::sigmaFor(26));
    glow_ = new KitOverlay(
        this, KitOverlay::Layer::Below, QMargins(reach, reach, reach, reach), [this](QPainter& p, const QRect& box) {
            // The resting glow. While typing, the opacity follows the blink from 0.10 to 0.26, so
            // halfway through it is 0.18; while flashing it is strongest and widest. That blur of
            // 26 is the largest of the three, which is why the overlay's margins are computed from
            // it.
            double opacity = 0.16, blur = 14;
            if (typing_) {
                opacity = 0.10 + 0.16 * blink_->currentValue().toDouble();
                blur = 12;
            } else if (flashes_ < kFlashes) {
                opacity = 0.45;
                blur = 26;
            }
            const QImage img =
                KitBlur::boxShadow(box.size(), kRadius, blur, Kit::withOpacity(color(), opacity), devicePixelRatioF());
            // The image size is in device pixels and has to be brought back to widget units. At a
            // ratio of 2, an image 400 pixels wide around a box of 150 leaves (200 - 150) / 2 = 25
            // on each side.
            const double pad = (img.width() / devicePixelRatioF() - box.width()) / 2.0;
            p.drawImage(QPointF(box.left() - pad, box.top() - pad), img);
        });
}

GroupBannerLine::~GroupBannerLine() {
    typingTimer_->stop();
    flashTimer_->stop();
    blink_->stop();
    // The glow's paint callback reads this object's fields, so it is removed while they still
    // exist.
    delete glow_;
}

void GroupBannerLine::refresh() {
    update();
    // The glow is a widget of its own and needs its own update. The blink starts before the
    // constructor creates it, hence the check.
    if (glow_) glow_->update();
}

// Only new content starts the typing over; a change of colour or font is simply repainted. Before
// the first show the text is just swapped, and showEvent() starts the typing later.
void GroupBannerLine::setBanner(const GroupBanner& banner) {
    const bool newText = banner.content != banner_.content;
    banner_ = banner;
    if (newText) {
        graphemes_ = graphemesOf(banner_.content);
        if (started_) start();
    }
    updateGeometry();
    update();
}

QString GroupBannerLine::shownText() const {
    return graphemes_.mid(0, shown_).join(QString());
}

int GroupBannerLine::drawnFontSize() const {
    // Keeps the text legible and the line from growing too tall: 8 is drawn as 12 and 40 as 30.
    return static_cast<int>(std::clamp<qint64>(banner_.fontSize, 12, 30));
}

QFont GroupBannerLine::textFont() const {
    QFont f = Kit::font(drawnFontSize(), 900, 0.3);
    const QString family = gbFontFamilyOf(banner_.fontFamily);
    if (family == QLatin1String("serif")) {
        f.setFamilies({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("SimSun"), QStringLiteral("Songti SC"),
                       QStringLiteral("serif")});
        f.setStyleHint(QFont::Serif);
    } else if (family == kInkFontFamily) {
        f.setFamilies(inkFontFamilies());
        f.setStyleHint(QFont::Serif);
    } else if (!family.isEmpty()) {
        f.setFamilies({family});
    }
    return f;
}

void GroupBannerLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing begins with the first show, not at construction, so its beginning is not missed;
    // later shows do not replay it.
    if (!started_) {
        started_ = true;
        start();
    }
}

// Resets all phase fields and stops both timers first. A flash timer left over from the previous
// text would otherwise count flashes during the new typing.
void GroupBannerLine::start() {
    typing_ = true;
    shown_ = 0;
    flashes_ = 0;
    typingTimer_->stop();
    flashTimer_->stop();
    // Needed on a restart, since finishTyping() stopped the blink; on an animation already running
    // it does nothing.
    blink_->start();
    typingTimer_->start();
    refresh();
}

// The typing phase ends one tick after the last grapheme appears: three graphemes take three ticks
// to show, and the fourth tick moves on to flashing.
void GroupBannerLine::typingTick() {
    if (!isVisible()) {
        typingTimer_->stop();
        return;
    }
    if (shown_ < graphemes_.size()) {
        ++shown_;
        refresh();
        return;
    }
    typingTimer_->stop();
    finishTyping();
}

void GroupBannerLine::finishTyping() {
    // Nothing blinks once the cursor is gone, so this also ends the constant repainting.
    blink_->stop();
    typing_ = false;
    refresh();
    flashTimer_->start();
}

// Each tick flips the look, because paintEvent() dims odd counts. The timer stops when kFlashes is
// reached or the line is hidden.
void GroupBannerLine::flashTick() {
    if (isVisible()) {
        ++flashes_;
        refresh();
    }
    if (flashes_ >= kFlashes || !isVisible()) flashTimer_->stop();
}

// Measures the whole content and not the part typed so far, so the width does not grow with the
// typing. The fixed parts are 28 + 18 + 16 + 24 = 86 on top of the text.
QSize GroupBannerLine::sizeHint() const {
    const QFontMetrics fm(textFont());
    return {kPadX * 2 + kIconPx + kGap * 2 + fm.horizontalAdvance(banner_.content) + 24,
            kPadY * 2 + std::max(fm.height(), kIconPx)};
}

// Far narrower than the hint, since paintEvent() shortens text that does not fit.
QSize GroupBannerLine::minimumSizeHint() const {
    return {kPadX * 2 + kIconPx * 3, sizeHint().height()};
}

void GroupBannerLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const ThemeGradientExt* theme = Kit::ext();
    const QColor c = color();
    // Straight after typing flashes_ is 0 and the line is bright; 1 is dim, 2 is bright again,
    // until kFlashes ends the phase.
    const bool flashing = !typing_ && flashes_ < kFlashes;
    const bool dim = flashing && flashes_ % 2 == 1;

    // Inset by half the 1.6 pen width, so the border lies fully inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8);
    if (dim) {
        // Moving the origin to the centre and back makes the box grow from its middle instead of
        // from the top left corner.
        p.translate(box.center());
        p.scale(1.05, 1.05);
        p.translate(-box.center());
    }

    QLinearGradient bg(box.topLeft(), box.topRight());
    bg.setColorAt(0, QColor(0, 0, 0, 148));
    bg.setColorAt(0.5, Kit::withOpacity(c, 0.20));
    bg.setColorAt(1, QColor(0, 0, 0, 148));
    p.setPen(QPen(Kit::withOpacity(c, dim ? 0.30 : 0.70), 1.6));
    p.setBrush(bg);
    p.drawRoundedRect(box, kRadius, kRadius);

    // Megaphone, text, and the cursor or the closing mark.
    const QRectF icon(box.left() + kPadX, box.center().y() - kIconPx / 2.0, kIconPx, kIconPx);
    Kit::drawIcon(p, icon, "campaign", kIconPx, Kit::withOpacity(c, dim ? 0.5 : 1.0));

    const QFont font = textFont();
    const QFontMetricsF fm(font);
    // Space kept free at the right for the cursor dot or the closing mark; the text is shortened
    // so as not to run into it.
    const double endWidth = typing_ ? 10 : fm.horizontalAdvance(QStringLiteral("📢")) + 4;
    const double textLeft = icon.right() + kGap;
    const double textWidth = std::max(0.0, box.right() - kPadX - endWidth - kGap - textLeft);
    const QString text = typing_ ? shownText() + QStringLiteral("▌") : shownText();
    const QString elided = fm.elidedText(text, Qt::ElideRight, textWidth);
    // Centres the glyphs rather than the baseline: with ascent 16, descent 4 and centre 20 the
    // baseline is at 26 and the text spans 10 to 30.
    const double baseline = box.center().y() + (fm.ascent() - fm.descent()) / 2.0;

    // The text becomes an outline so that it can be stroked several times. The order matters:
    // shadow first, then the wide and the narrow glow stroke, and the solid fill last so that it
    // covers the inner halves of the strokes.
    QPainterPath path;
    path.addText(QPointF(textLeft, baseline), font, elided);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 140), 2.0));
    p.drawPath(path.translated(0, 1.5));  // drop shadow
    const double glow = typing_ ? 0.35 : 0.20;
    for (double w : {6.0, 3.5}) {
        p.setPen(QPen(Kit::withOpacity(c, glow / 2), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);

    // The end mark follows the text actually drawn, so it moves along as the typing advances and
    // stops at the limit of the text area.
    const double endLeft = textLeft + std::min(textWidth, fm.horizontalAdvance(elided)) + kGap;
    if (typing_) {
        p.setBrush(Kit::withOpacity(c, blink_->currentValue().toDouble()));
        p.drawEllipse(QPointF(endLeft + 3, box.center().y()), 3, 3);
    } else {
        const QColor sub = theme ? theme->subText : QColor(0xFF9E9E9E);
        p.setPen(Kit::withOpacity(sub, 0.7));
        p.setFont(Kit::font(14));
        p.drawText(QRectF(endLeft, box.top(), endWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("📢"));
    }
}

// ---------------------------------------------------------------------------------------------

GroupBannerLoader::GroupBannerLoader(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Takes no space until there is a banner.
    setFixedHeight(0);
}

void GroupBannerLoader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // One request per loader, however often it is shown again.
    if (loadStarted_) return;
    loadStarted_ = true;
    zone::launch(load());
}

// Ends with finished() whether or not there is a banner, so a listener is not left waiting; only a
// loader destroyed in the meantime stays silent.
QCoro::Task<> GroupBannerLoader::load() {
    QPointer<GroupBannerLoader> self(this);
    std::optional<GroupBanner> banner;
    if (AppScope::exists()) {
        const std::optional<Community>& community = AppScope::current().communities().selected();
        // Without a slug there is nothing to ask for, so the request is skipped and the height
        // stays zero.
        if (community && !community->slug.isEmpty()) {
            // The catalogue swallows failures itself; anything else unexpected still only means
            // that no banner shows.
            try {
                const std::optional<QJsonObject> reply =
                    co_await AppScope::current().apis().groupBanner(community->slug);
                if (reply) banner = GroupBanner::fromJson(*reply);
            } catch (...) {
            }
        }
    }
    if (!self) co_return;
    // A loader hidden while the reply was under way gets no line.
    if (banner && self->isVisible()) {
        self->line_ = new GroupBannerLine(*banner, self);
        self->layout()->addWidget(self->line_);
        self->line_->show();
        // setFixedHeight(0) had set both the minimum and the maximum height, so the maximum must
        // be lifted too or the new line would be squeezed to nothing.
        self->setMinimumHeight(0);
        self->setMaximumHeight(QWIDGETSIZE_MAX);
        self->updateGeometry();
    }
    emit self->finished();
}
