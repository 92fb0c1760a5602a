#include "screens/voice/voice_room_screen.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "api/apis.h"
#include "api/file_cookie_jar.h"
#include "base/app_logger.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "platform/preferences_store.h"
#include "screens/voice/voice_room_dialogs.h"
#include "services/voice/voice_http.h"
#include "services/voice/voice_signaling_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

namespace {

const QString kRoomTag = QStringLiteral("VoiceRoom");
const QColor kGreen = QColor::fromRgba(0xFF43E97B);
const QColor kOrange = QColor(0xFF, 0x98, 0x00);
const QColor kRed = QColor(0xE5, 0x39, 0x35);
const QColor kGrey = QColor(0x9E, 0x9E, 0x9E);
const QColor kSpeakGreen = QColor(0x2E, 0xB8, 0x5C);

std::function<qint64()>& roomClock() {
    static std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return clock;
}

// Texts and icons straight on the page's gradient (loading, failure, an empty list).

// A tint of the card colour, for the parts of the page that stand out by their hue (one's own
// tile, the status strip): opaque, so that the page's text colours are held to it.
QColor roomTint(const QColor& tone, double amount) {
    return Kit::over(Kit::withOpacity(tone, amount), Kit::surface());
}

QLabel* roomLabel(const QString& text, double px, int weight = 400, std::optional<KitColor> color = std::nullopt) {
    return voiceroom::textLabel(text, px, weight, std::move(color));
}

QLabel* roomIcon(const char* name, double px, KitColor color) {
    return voiceroom::iconLabel(name, px, std::move(color), 2);
}

KitColor primaryColor() {
    return Kit::themed(&ThemeGradientExt::primary);
}
KitColor subTextColor() {
    return Kit::themed(&ThemeGradientExt::subText);
}
KitColor titleOnBgColor() {
    return Kit::themed(&ThemeGradientExt::titleOnBg);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            clearLayout(l);  // a layout is its own item
            delete l;
            continue;
        }
        delete item;
    }
}

// Puts `fresh` in place of what `holder` showed. Built whole before it is shown: a widget added
// to a parent that is already visible would stay hidden.
QVBoxLayout* freshColumn(QVBoxLayout* holder, int spacing) {
    clearLayout(holder);
    auto* fresh = new QWidget;
    auto* col = new QVBoxLayout(fresh);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    holder->addWidget(fresh);
    return col;
}

void showColumn(QVBoxLayout* col) {
    if (QWidget* w = col->parentWidget()) w->show();
}

QScrollArea* roomScroll(QWidget* content) {
    auto* s = new QScrollArea;
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->viewport()->setAutoFillBackground(false);
    s->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setAutoFillBackground(false);
    s->setWidget(content);
    return s;
}

// A small filled circle.
class RoomDot : public QWidget {
public:
    RoomDot(const QColor& color, int size) : color_(color) { setFixedSize(size, size); }
    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

// The round avatar of a participant with the first character of the nickname; its fill (the
// primary colour of the theme in use, or the speaking green) is read when it paints.
class RoomAvatar : public QWidget {
public:
    RoomAvatar(const QString& text, KitColor fill, int radius) : text_(text), fill_(std::move(fill)) {
        setFixedSize(radius * 2, radius * 2);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        update();
    }
    void setFill(KitColor fill) {
        fill_ = std::move(fill);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        const QColor fill = fill_.get();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        p.setPen(readableOn(fill));  // the speaking green is light: white would not read on it
        p.setFont(Kit::font(height() * 0.42, 700));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    KitColor fill_;
};

// The 4 px level bar of a participant.
class RoomLevelBar : public QWidget {
public:
    RoomLevelBar(double level, const QColor& color) : level_(std::clamp(level, 0.0, 1.0)), color_(color) {
        setFixedSize(48, 4);
    }
    void set(double level, const QColor& color) {
        level = std::clamp(level, 0.0, 1.0);
        if (level == level_ && color == color_) return;
        level_ = level;
        color_ = color;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 25));
        p.drawRoundedRect(rect(), 2, 2);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(0, 0, width() * level_, height()), 2, 2);
    }

private:
    double level_;
    QColor color_;
};

}  // namespace

// A 112 px wide rounded control of icon and label: green-to-teal while active, light grey otherwise.
// The wheel scrolls the page: a slider takes it only once it was clicked, so that scrolling past
// the controls never turns the speakers down.
class VoiceSlider : public QSlider {
public:
    VoiceSlider() : QSlider(Qt::Horizontal) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus())
            QSlider::wheelEvent(event);
        else
            event->ignore();
    }
};

class VoiceControlButton : public QAbstractButton {
public:
    VoiceControlButton() {
        setFixedSize(112, 72);
        setCursor(Qt::PointingHandCursor);
    }
    void set(const QString& icon, const QString& label, bool active, bool available = true) {
        icon_ = icon;
        setText(label);
        active_ = active && available;
        setEnabled(available);
        setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    bool active() const { return active_; }
    QString icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        if (active_) {
            g.setColorAt(0, kGreen);
            g.setColorAt(1, QColor(0x38, 0xF9, 0xD7));
        } else {
            g.setColorAt(0, roomTint(Kit::colors().subText, 0.10));
            g.setColorAt(1, roomTint(Kit::colors().subText, 0.20));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 16, 16);
        // The green is light: white on it would not read. A button that cannot be used is quieter.
        const QColor ground = roomTint(Kit::colors().subText, 0.20);
        const QColor fg = active_       ? readableOn(kGreen)
                          : isEnabled() ? legibleOn(Kit::colors().text, ground, 4.5)
                                        : legibleOn(Kit::colors().subText, ground, 3.0);
        Kit::drawIcon(p, QRectF(0, 8, width(), 32), icon_.toLatin1().constData(), 26, fg);
        p.setPen(fg);
        p.setFont(Kit::font(13, 600));
        p.drawText(QRectF(0, 42, width(), 24), Qt::AlignCenter, text());
    }

private:
    QString icon_;
    bool active_ = false;
};

// The remaining lifetime of the room.
class VoiceTtlBadge : public QWidget {
public:
    VoiceTtlBadge() {
        setFixedHeight(24);
        hide();  // until there is a lifetime to show
    }
    void set(const std::optional<voiceroom::TtlBadge>& b) {
        if (b.has_value() == badge_.has_value() && (!b || (b->text == badge_->text && b->band == badge_->band))) return;
        badge_ = b;
        setVisible(b.has_value());
        if (b) setFixedWidth(QFontMetrics(Kit::font(12, 700)).horizontalAdvance(b->text) + 36);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!badge_) return;
        const QColor c = badge_->band == voiceroom::TtlBadge::Band::Green    ? QColor(0x2E, 0x7D, 0x32)
                         : badge_->band == voiceroom::TtlBadge::Band::Orange ? QColor(0xEF, 0x6C, 0x00)
                                                                             : kRed;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(c, 0.14));
        p.drawRoundedRect(rect(), 12, 12);
        const QColor ink = legibleOn(c, Kit::over(Kit::withOpacity(c, 0.14), Kit::surface()));
        Kit::drawIcon(p, QRectF(6, 4, 16, 16), badge_->icon.toLatin1().constData(), 15, ink);
        p.setPen(ink);
        p.setFont(Kit::font(12, 700));
        p.drawText(rect().adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, badge_->text);
    }

private:
    std::optional<voiceroom::TtlBadge> badge_;
};

// What one participant's tile shows. The page compares it with what a tile shows already and
// touches only the tiles whose state moved.
struct VoiceTileState {
    QString peerId;
    QString nickname;
    bool self = false;
    bool admin = false;  // the ban action instead of the per-person mute
    bool muted = false;
    bool speaking = false;
    double level = 0;
    bool linked = false;
    QString linkText;
    QString quality;
    std::optional<int> rtt;
    bool personMuted = false;
    bool operator==(const VoiceTileState&) const = default;
};

namespace {
// How a link's quality reads on a tile: its dot's colour and its word.
struct SignalLook {
    QColor color;
    QString word;
};
SignalLook signalLook(const QString& quality) {
    if (quality == QLatin1String("good")) return {kSpeakGreen, QStringLiteral("优")};
    if (quality == QLatin1String("fair")) return {kOrange, QStringLiteral("一般")};
    if (quality == QLatin1String("poor")) return {kRed, QStringLiteral("差")};
    return {kGrey, QStringLiteral("—")};
}
}  // namespace

// One participant: avatar, name, microphone, link and signal, the speaking meter and the action.
// Built once per person; `apply` changes only the parts whose state changed, so that a meter
// that moves repaints this tile's few pixels and nothing else of a large room.
class VoiceParticipantTile : public QWidget {
public:
    VoiceParticipantTile(const VoiceTileState& state, std::function<void(const VoiceTileState&)> onAction)
        : onAction_(std::move(onAction)) {
        setObjectName(QStringLiteral("participantTile"));
        setProperty("peerId", state.peerId);
        state_.self = state.self;
        Kit::markFilled(this, [this] { return fillColor(); });
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(10, 8, 10, 8);
        row_->setSpacing(10);
        avatar_ = new RoomAvatar(QString(), kGreen, 20);
        row_->addWidget(avatar_);
        auto* mid = new QVBoxLayout;
        mid->setSpacing(3);
        mid->addLayout(buildNameLine(state.self));
        mid->addLayout(buildLinkLine());
        row_->addLayout(mid, 1);
        row_->addLayout(buildMeter());
        apply(state, true);
    }

    const VoiceTileState& state() const { return state_; }
    QColor fillColor() const {
        return state_.self ? roomTint(kGreen, 0.12) : Kit::withOpacity(Kit::colors().primary, 0.05);
    }

    void apply(const VoiceTileState& s, bool first = false) {
        const VoiceTileState old = std::exchange(state_, s);
        if (first || s.nickname != old.nickname) {
            QLabel* name = name_;
            const QString nick = cutReplyText(s.nickname, 40, 1);
            name->setText(QFontMetrics(name->font()).elidedText(nick, Qt::ElideRight, 180));
            plaintext::setToolTip(name, nick);
        }
        avatar_->setText(voiceroom::initialOf(s.nickname));
        if (const bool green = s.speaking || s.self; first || green != (old.speaking || old.self))
            avatar_->setFill(green ? KitColor(kGreen) : primaryColor());
        if (first || s.muted != old.muted)
            mic_->setPixmap(s.muted ? Kit::iconPixmap(QStringLiteral("mic_off"), 16, kRed)
                                    : Kit::iconPixmap(QStringLiteral("mic"), 16, kSpeakGreen));
        linkDot_->setColor(s.linked ? kSpeakGreen : kOrange);
        if (first || s.linkText != old.linkText) linkText_->setText(s.linkText);
        if (first || s.quality != old.quality || s.rtt != old.rtt) showSignal(s.quality, s.rtt);
        if (first || s.speaking != old.speaking) {
            speaking_->setText(s.speaking ? QStringLiteral("说话中") : QString());
            update();  // the border
        }
        levelBar_->set(s.level, s.speaking ? kGreen : kGrey);
        if (first || s.admin != old.admin || s.personMuted != old.personMuted) rebuildAction();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor border = state_.speaking ? kGreen
                              : state_.self   ? Kit::withOpacity(kGreen, 0.30)
                                              : Kit::withOpacity(Kit::colors().primary, 0.15);
        const QColor fill = fillColor();
        const double w = state_.speaking ? 2 : 1;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, w));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 14, 14);
    }

private:
    // The name, "you" on one's own tile, and the microphone.
    QHBoxLayout* buildNameLine(bool self) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        name_ = roomLabel(QString(), 14, 700);
        line->addWidget(name_);
        if (self) line->addWidget(new StatusBadge(QStringLiteral("你"), QColor(0x2E, 0x7D, 0x32)));
        mic_ = roomIcon("mic", 16, kSpeakGreen);
        line->addWidget(mic_);
        line->addStretch(1);
        return line;
    }

    // The link's state and the signal's quality, each with its dot.
    QHBoxLayout* buildLinkLine() {
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        linkDot_ = new RoomDot(kOrange, 7);
        line->addWidget(linkDot_);
        linkText_ = roomLabel(QString(), 12, 400, subTextColor());
        line->addWidget(linkText_);
        line->addSpacing(6);
        qualityDot_ = new RoomDot(kGrey, 7);
        line->addWidget(qualityDot_);
        qualityText_ = roomLabel(QString(), 12, 400, subTextColor());
        line->addWidget(qualityText_);
        line->addStretch(1);
        return line;
    }

    // "Speaking" over the level bar.
    QVBoxLayout* buildMeter() {
        auto* meter = new QVBoxLayout;
        meter->setSpacing(4);
        speaking_ = roomLabel(QString(), 11, 700, kGreen);
        speaking_->setFixedWidth(48);
        speaking_->setAlignment(Qt::AlignCenter);
        meter->addWidget(speaking_);
        levelBar_ = new RoomLevelBar(0, kGrey);
        meter->addWidget(levelBar_);
        return meter;
    }

    void showSignal(const QString& quality, std::optional<int> rtt) {
        const SignalLook look = signalLook(quality);
        qualityDot_->setColor(look.color);
        QString text = QStringLiteral("信号") + look.word;
        if (rtt) text += QStringLiteral(" (") + QString::number(*rtt) + QStringLiteral("ms)");
        qualityText_->setText(text);
    }

    void rebuildAction() {
        if (action_) {
            // Out of the tree at once (it may be the button being clicked right now).
            action_->hide();
            action_->setParent(nullptr);
            action_->deleteLater();
            action_ = nullptr;
        }
        if (state_.self) return;
        if (state_.admin) {
            auto* ban = new KitIconButton(QStringLiteral("block"), 20, [] { return kRed; });
            ban->setObjectName(QStringLiteral("banButton"));
            ban->setToolTip(QStringLiteral("封禁"));
            action_ = ban;
        } else {
            const bool personMuted = state_.personMuted;
            auto* mute = new KitIconButton(personMuted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), 20,
                                           [personMuted] { return personMuted ? kRed : kGrey; });
            mute->setObjectName(QStringLiteral("personMute"));
            mute->setProperty("muted", personMuted);
            action_ = mute;
        }
        connect(action_, &QAbstractButton::clicked, this, [this] {
            if (onAction_) onAction_(state_);
        });
        row_->addWidget(action_);
    }

    std::function<void(const VoiceTileState&)> onAction_;
    VoiceTileState state_;
    QHBoxLayout* row_ = nullptr;
    RoomAvatar* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* mic_ = nullptr;
    RoomDot* linkDot_ = nullptr;
    QLabel* linkText_ = nullptr;
    RoomDot* qualityDot_ = nullptr;
    QLabel* qualityText_ = nullptr;
    QLabel* speaking_ = nullptr;
    RoomLevelBar* levelBar_ = nullptr;
    QAbstractButton* action_ = nullptr;
};

// ---------------------------------------------------------------- object

void VoiceRoomScreen::setClock(std::function<qint64()> clock) {
    roomClock() = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

VoiceRoomScreen::VoiceRoomScreen(const QString& communitySlug, std::optional<QString> roomKey, bool autoJoin,
                                 QWidget* parent)
    : QWidget(parent), communitySlug_(communitySlug), constructorKey_(std::move(roomKey)), autoJoin_(autoJoin) {
    stack_ = new QStackedLayout(this);
    loadingView_ = buildLoading();
    errorView_ = buildError();
    roomView_ = buildRoomView();
    lobbyView_ = buildLobby();
    for (QWidget* v : {loadingView_, errorView_, roomView_, lobbyView_}) stack_->addWidget(v);

    // Back in the foreground, the service asks for a fresh occupant list.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && voice_) zone::launch(voice_->restoreAudioRoute());
    });
    roomKey_ = constructorKey_;
    if (!AppScope::exists()) {
        loading_ = false;
        error_ = QStringLiteral("应用尚未就绪");
        redraw();
        return;
    }
    voice_ = std::make_unique<VoiceSignalingService>(AppScope::current().settings().baseUrl);
    setCallbacks();
    redraw();
    zone::launch(bootstrap());
}

VoiceRoomScreen::~VoiceRoomScreen() {
    if (roomsTimer_) roomsTimer_->stop();
    try {
        if (voice_) voice_->cleanup();
    } catch (const std::exception& e) {
        AppLogger::error(kRoomTag, QStringLiteral("dispose 异常: ") + ::errorText(e));
    }
    voice_.reset();
}

QString VoiceRoomScreen::apiBase() const {
    return AppScope::exists() ? AppScope::current().api().baseUrl() : QString();
}

void VoiceRoomScreen::setCallbacks() {
    QPointer<VoiceRoomScreen> self(this);
    voice_->onJoined = [self] {
        if (!self) return;
        self->joined_ = true;
        self->redraw();
    };
    auto redrawOnly = [self] {
        if (self) self->redraw();
    };
    voice_->onStateChanged = redrawOnly;
    voice_->onTtlChanged = redrawOnly;
    voice_->onMuteChanged = redrawOnly;
    voice_->onRoomDestroyed = [self] {
        if (!self) return;
        self->joined_ = false;
        self->setStatus(QStringLiteral("房间已销毁"), StatusKind::Failed);
        self->micReady_ = false;
        self->redraw();
    };
    voice_->onError = [self](const QString& message) {
        if (!self) return;
        const QString text = cutReplyText(message);
        AppLogger::error(kRoomTag, QStringLiteral("语音房间错误: ") + text);
        self->error_ = text;
        self->micReady_ = false;
        self->statusKind_ = StatusKind::Failed;
        self->redraw();
    };
    voice_->onMicrophoneLost = [self] {
        if (!self) return;
        self->micReady_ = false;
        if (!self->joinFailed_) self->setStatus(QStringLiteral("麦克风不可用 — 仅听模式"), StatusKind::Limited);
        self->redraw();
    };
    voice_->onMicrophoneRestored = [self] {
        if (!self) return;
        self->micReady_ = true;
        if (!self->joinFailed_)
            self->setStatus(QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音"), StatusKind::Ready);
        self->redraw();
    };
    voice_->onMicrophoneDegraded = [self] {
        if (!self || self->joinFailed_ || !self->micReady_) return;
        if (self->voice_->micDegraded())
            self->setStatus(QStringLiteral("麦克风声音断续：电脑繁忙，对方可能听不清"), StatusKind::Limited);
        else
            self->setStatus(QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音"), StatusKind::Ready);
        self->redraw();
    };
    voice_->onDisconnected = [self] {
        if (!self) return;
        AppLogger::warning(kRoomTag, QStringLiteral("WebSocket 断开，尝试重连"));
        self->setStatus(QStringLiteral("连接断开，重连中…"), StatusKind::Limited);
        self->redraw();
    };
    voice_->onReconnected = [self] {
        if (!self) return;
        AppLogger::info(kRoomTag, QStringLiteral("WebSocket 已重连"));
        self->setStatus(QStringLiteral("已重新连接"), self->micReady_ ? StatusKind::Ready : StatusKind::Limited);
        self->redraw();
    };
}

VoiceRoomScreen::View VoiceRoomScreen::view() const {
    if (loading_) return View::Loading;
    if (error_ && !joined_) return View::Error;
    if (roomKey_ && !roomKey_->isEmpty()) return View::Room;
    return View::Lobby;
}

// ---------------------------------------------------------------- start-up and requests

QCoro::Task<> VoiceRoomScreen::bootstrap() {
    QPointer<VoiceRoomScreen> self(this);
    try {
        co_await voice_->init();
        if (!self) co_return;
        nickname_ = PreferencesStore::instance().value(QStringLiteral("voice_nickname")).toString();
        co_await loadRooms();
        if (!self) co_return;
        roomsTimer_ = new QTimer(this);
        connect(roomsTimer_, &QTimer::timeout, this, [this] { zone::launch(loadRooms()); });
        roomsTimer_->start(kRoomsRefreshMs);
        if (roomKey_ && !roomKey_->isEmpty()) {
            co_await loadPlayerNames();
            if (!self) co_return;
            if (autoJoin_ && !nickname_.isEmpty())
                zone::launch(joinRoom(nickname_));
            else
                showNickModal();
        } else {
            roomKey_.reset();
            for (const QJsonObject& room : rooms_) {
                if (!voiceroom::isLobbyRoom(room)) continue;
                roomKey_ = voiceroom::roomKeyOf(room);
                const QJsonValue name = room.value(QStringLiteral("roomName"));
                roomName_ = name.isString() ? cutReplyText(name.toString(), 60, 1) : QStringLiteral("语音大厅");
                co_await loadPlayerNames();
                if (!self) co_return;
                showNickModal();
                break;
            }
        }
        if (!self) co_return;
        loading_ = false;
        redraw();
    } catch (const std::exception& e) {
        if (!self) co_return;
        error_ = ::errorText(e);
        loading_ = false;
        redraw();
    }
}

QCoro::Task<> VoiceRoomScreen::loadRooms() {
    QPointer<VoiceRoomScreen> self(this);
    const QString url = voicehttp::urlWithQuery(apiBase(), QStringLiteral("/api/voice-room/list"),
                                                {{QStringLiteral("communitySlug"), communitySlug_}});
    QJsonObject reply;
    try {
        reply = co_await voicehttp::getJson(url);
    } catch (...) {
        co_return;
    }
    if (!self || reply.value(QStringLiteral("success")) != QJsonValue(true)) co_return;
    QList<QJsonObject> rooms;
    for (const QJsonValue& v : reply.value(QStringLiteral("data")).toArray())
        if (v.isObject()) rooms.append(v.toObject());
    rooms_ = rooms;
    redraw();
}

QCoro::Task<> VoiceRoomScreen::loadPlayerNames() {
    if (playerNamesLoaded_) co_return;
    QPointer<VoiceRoomScreen> self(this);
    const QString url = voicehttp::urlWithQuery(apiBase(), QStringLiteral("/api/player_list"),
                                                {{QStringLiteral("community"), communitySlug_}});
    QJsonObject reply;
    bool ok = true;
    try {
        reply = co_await voicehttp::getJson(url);
    } catch (...) {
        ok = false;
    }
    if (!self) co_return;
    playerNamesLoaded_ = true;
    if (!ok || reply.value(QStringLiteral("success")) != QJsonValue(true)) co_return;
    QStringList names;
    for (const QJsonValue& v : reply.value(QStringLiteral("data")).toArray()) {
        if (!v.isObject()) continue;
        const QString name = cutReplyText(v.toObject().value(QStringLiteral("name")).toString(), 40, 1);
        if (!name.isEmpty()) names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    playerNames_ = names;
}

QCoro::Task<> VoiceRoomScreen::joinRoom(QString nickname) {
    QPointer<VoiceRoomScreen> self(this);
    setStatus(QStringLiteral("正在申请麦克风…"), StatusKind::Pending);
    nickname_ = nickname;
    PreferencesStore::instance().setValue(QStringLiteral("voice_nickname"), nickname);
    redraw();
    const bool mic = co_await voice_->initMicrophone();
    if (!self) co_return;
    micReady_ = mic;
    redraw();
    co_await fetchRoomName();
    if (!self) co_return;
    showRules_ = true;
    co_await connectVoice();
    if (!self) co_return;
    if (!joinFailed_) zone::launch(checkAdmin());
}

// The voice configuration and the socket. Without a configuration there is no room to be in: the
// status says so in red with a retry, never the microphone's green "ready".
QCoro::Task<> VoiceRoomScreen::connectVoice() {
    QPointer<VoiceRoomScreen> self(this);
    joinFailed_ = false;
    setStatus(QStringLiteral("正在连接语音服务…"), StatusKind::Pending);
    redraw();
    co_await voice_->joinRoom(nickname_, roomKey_.value_or(QString()));
    if (!self) co_return;
    if (const std::optional<QString>& failure = voice_->configError()) {
        joinFailed_ = true;
        setStatus(QStringLiteral("加载失败：") + cutReplyText(*failure), StatusKind::Failed);
        AppLogger::error(kRoomTag, QStringLiteral("语音配置加载失败: ") + status_);
    } else {
        setStatus(micReady_ ? QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音")
                            : QStringLiteral("麦克风不可用 — 仅听模式"),
                  micReady_ ? StatusKind::Ready : StatusKind::Limited);
    }
    redraw();
}

QCoro::Task<> VoiceRoomScreen::retryJoin() {
    if (!voice_ || !joinFailed_) co_return;
    QPointer<VoiceRoomScreen> self(this);
    co_await connectVoice();
    if (self && !joinFailed_) zone::launch(checkAdmin());
}

QCoro::Task<> VoiceRoomScreen::fetchRoomName() {
    QPointer<VoiceRoomScreen> self(this);
    const QString url = voicehttp::urlWithQuery(apiBase(), QStringLiteral("/api/voice-room/status"),
                                                {{QStringLiteral("roomKey"), roomKey_.value_or(QString())}});
    try {
        const QJsonObject reply = co_await voicehttp::getJson(url);
        if (!self) co_return;
        const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
        if (reply.value(QStringLiteral("success")) == QJsonValue(true) &&
            data.value(QStringLiteral("exists")) == QJsonValue(true)) {
            const QJsonValue name = data.value(QStringLiteral("roomName"));
            roomName_ = name.isString() ? std::optional<QString>(cutReplyText(name.toString(), 60, 1)) : std::nullopt;
        }
    } catch (...) {
    }
}

QCoro::Task<> VoiceRoomScreen::checkAdmin() {
    QPointer<VoiceRoomScreen> self(this);
    VoiceHttpRequest request;
    request.url = QUrl(apiBase() + QStringLiteral("/api/check-auth"));
    if (AppScope::exists()) voicehttp::withLogin(request, AppScope::current().api());
    try {
        const VoiceHttpReply reply = co_await voicehttp::send(request);
        if (!self) co_return;
        if (voiceroom::mayModerate(reply.body, roomKey_)) {
            isAdmin_ = true;
            redraw();
        }
    } catch (...) {
    }
}

QCoro::Task<> VoiceRoomScreen::switchRoom(QJsonObject room) {
    QPointer<VoiceRoomScreen> self(this);
    const QString key = voiceroom::roomKeyOf(room);
    if (key.isEmpty() || key == roomKey_) co_return;
    try {
        if (voiceroom::isFixedRoom(room) || voiceroom::isLobbyRoom(room)) {
            VoiceRoomRequest request;
            request.nickname = nickname_;
            if (room.value(QStringLiteral("roomId")).isString())
                request.roomId = room.value(QStringLiteral("roomId")).toString();
            if (room.value(QStringLiteral("roomName")).isString())
                request.roomName = room.value(QStringLiteral("roomName")).toString();
            co_await AppScope::current().apis().voiceRoomEnsure(communitySlug_, request);
            if (!self) co_return;
        }
        voice_->leave();
        replaceWith(new VoiceRoomScreen(communitySlug_, key, true));
    } catch (const std::exception& e) {
        if (self) toast(this, QStringLiteral("切换频道失败：") + ::errorText(e));
    }
}

QCoro::Task<> VoiceRoomScreen::createAndJoinRoom() {
    QPointer<VoiceRoomScreen> self(this);
    VoiceHttpRequest request;
    request.method = "POST";
    request.url = QUrl(apiBase() + QStringLiteral("/api/voice-room/ensure"));
    request.jsonBody = QJsonObject{{QStringLiteral("communitySlug"), communitySlug_},
                                   {QStringLiteral("roomName"), communitySlug_},
                                   {QStringLiteral("nickname"), nickname_},
                                   {QStringLiteral("extend"), true}};
    try {
        const VoiceHttpReply reply = co_await voicehttp::send(request);
        if (!self) co_return;
        if (reply.body.value(QStringLiteral("success")) != QJsonValue(true)) co_return;
        const QString key =
            reply.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("roomKey")).toString();
        replaceWith(new VoiceRoomScreen(communitySlug_, key, false));
    } catch (const std::exception& e) {
        if (!self) co_return;
        error_ = ::errorText(e);
        redraw();
    }
}

void VoiceRoomScreen::leaveRoom() {
    try {
        voice_->leave();
    } catch (const std::exception& e) {
        AppLogger::error(kRoomTag, QStringLiteral("leave: ") + ::errorText(e));
    }
    closePage();
}

void VoiceRoomScreen::closeRules() {
    showRules_ = false;
    redraw();
}

// ---------------------------------------------------------------- dialogs

void VoiceRoomScreen::showNickModal() {
    if (dialog_) dialog_->dismiss();
    QPointer<VoiceRoomScreen> self(this);
    dialog_ = new NickModal(this, false, playerNames_, nickname_, QStringLiteral("输入你的昵称"),
                            QStringLiteral("进入语音房间"), [self](const QString& nick) {
                                if (self) zone::launch(self->joinRoom(nick));
                            });
}

void VoiceRoomScreen::showRenameModal() {
    if (dialog_) dialog_->dismiss();
    QPointer<VoiceRoomScreen> self(this);
    dialog_ = new NickModal(this, true, playerNames_, voice_ ? voice_->nickname() : QString(),
                            QStringLiteral("修改昵称"), QStringLiteral("确认改名"), [self](const QString& nick) {
                                if (!self || !self->voice_) return;
                                try {
                                    zone::launch(self->voice_->rename(nick));
                                } catch (const std::exception& e) {
                                    AppLogger::error(kRoomTag, QStringLiteral("rename: ") + ::errorText(e));
                                }
                                self->redraw();
                            });
}

void VoiceRoomScreen::showBanModal(const QString& peerId, const QString& nickname) {
    if (dialog_) dialog_->dismiss();
    banPeerId_ = peerId;
    banNickname_ = nickname;
    banDurationMs_ = voiceroom::kDefaultBanMs;
    redraw();
    QPointer<VoiceRoomScreen> self(this);
    auto* modal = new BanModal(
        this, nickname, banDurationMs_, voiceroom::banOptions(),
        [self](qint64 ms) {
            if (self) self->banDurationMs_ = ms;
        },
        [] {});
    dialog_ = modal;
    QPointer<BanModal> weak(modal);
    QObject::connect(modal->confirmButton(), &QPushButton::clicked, this, [this, weak] {
        // Whatever the outcome, the dialog closes once the ban was sent.
        zone::launch([](QPointer<VoiceRoomScreen> page, QPointer<BanModal> dialog) -> QCoro::Task<> {
            if (page) co_await page->confirmBan();
            if (dialog) dialog->dismiss();
        }(QPointer<VoiceRoomScreen>(this), weak));
    });
}

namespace {
// The server's message when it refused a moderation call, empty when it was done: a refusal must
// not look like success, so the status and the envelope both have to agree.
QString voiceRoomRefusal(const VoiceHttpReply& reply) {
    if (reply.status < 400 && reply.body.value(QStringLiteral("success")) != QJsonValue(false) &&
        !reply.body.contains(QStringLiteral("error")))
        return {};
    const QJsonValue m = reply.body.value(QStringLiteral("message"));
    const QJsonValue err = reply.body.value(QStringLiteral("error"));
    if (m.isString() && !m.toString().isEmpty()) return m.toString();
    if (err.isString() && !err.toString().isEmpty()) return err.toString();
    return ApiClient::httpMsg(reply.status);
}
}  // namespace

QCoro::Task<> VoiceRoomScreen::confirmBan() {
    QPointer<VoiceRoomScreen> self(this);
    if (!banPeerId_ || !voice_ || !voice_->roomKey()) co_return;
    VoiceHttpRequest request;
    request.method = "POST";
    request.url = QUrl(apiBase() + QStringLiteral("/api/voice-room/ban"));
    voicehttp::withLogin(request, AppScope::current().api());
    request.jsonBody = QJsonObject{{QStringLiteral("roomKey"), *voice_->roomKey()},
                                   {QStringLiteral("targetPeerId"), *banPeerId_},
                                   {QStringLiteral("targetNickname"), banNickname_.value_or(QString())},
                                   {QStringLiteral("duration"), static_cast<double>(banDurationMs_)}};
    QString failure;
    try {
        const VoiceHttpReply reply = co_await voicehttp::send(request);
        failure = voiceRoomRefusal(reply);
    } catch (const std::exception& e) {
        failure = ::errorText(e);
    }
    if (self && !failure.isEmpty()) toast(this, QStringLiteral("封禁失败: ") + cutReplyText(failure));
}

void VoiceRoomScreen::deleteRoom() {
    if (dialog_) dialog_->dismiss();
    QPointer<VoiceRoomScreen> self(this);
    dialog_ = new ConfirmOverlay(this, QStringLiteral("删除房间"),
                                 QStringLiteral("确定删除该语音房间？所有在线成员会被立即踢出。"),
                                 QStringLiteral("确定"), [self](std::optional<bool> yes) {
                                     if (self && yes && *yes) zone::launch(self->sendDeletion());
                                 });
}

QCoro::Task<> VoiceRoomScreen::sendDeletion() {
    QPointer<VoiceRoomScreen> self(this);
    QString failure;
    if (!voice_ || !voice_->roomKey()) {
        failure = QStringLiteral("房间已不存在");
    } else {
        VoiceHttpRequest request;
        request.method = "DELETE";
        request.url = QUrl(apiBase() + QStringLiteral("/api/voice-room/admin/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(*voice_->roomKey())));
        voicehttp::withLogin(request, AppScope::current().api());
        try {
            const VoiceHttpReply reply = co_await voicehttp::send(request);
            failure = voiceRoomRefusal(reply);
        } catch (const std::exception& e) {
            failure = ::errorText(e);
        }
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        toast(this, QStringLiteral("删除失败: ") + cutReplyText(failure));
        co_return;
    }
    try {
        voice_->cleanup();
    } catch (const std::exception& e) {
        AppLogger::error(kRoomTag, QStringLiteral("cleanup: ") + ::errorText(e));
    }
    closePage();
}

// ---------------------------------------------------------------- navigation

void VoiceRoomScreen::closePage() {
    Navigator* nav = Navigator::of(this);
    if (nav && nav->top() == this && nav->canPop()) {
        nav->pop();
    } else if (nav && nav->indexOf(this) > 0) {
        nav->removeWidget(this);
        deleteLater();
    } else {
        hide();
        deleteLater();
    }
}

void VoiceRoomScreen::replaceWith(QWidget* page) {
    Navigator* nav = Navigator::of(this);
    const int index = nav ? nav->indexOf(this) : -1;
    if (!nav || index < 0) {
        page->deleteLater();
        return;
    }
    nav->insertWidget(index, page);
    nav->setCurrentWidget(page);
    nav->removeWidget(this);
    emit nav->pageChanged(page);
    deleteLater();
}

// ---------------------------------------------------------------- views

QWidget* VoiceRoomScreen::buildLoading() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->addStretch(1);
    auto* spinner = roomLabel(QStringLiteral("加载中…"), 15, 500, titleOnBgColor());
    spinner->setAlignment(Qt::AlignCenter);
    col->addWidget(spinner);
    col->addStretch(1);
    return new GradientScaffold(new KitAppBar(QStringLiteral("语音房间")), body);
}

QWidget* VoiceRoomScreen::buildError() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->addStretch(1);
    auto* icon = roomIcon("error_outline", 56, titleOnBgColor());
    col->addWidget(icon, 0, Qt::AlignHCenter);
    errorText_ = roomLabel(QString(), 15, 500, titleOnBgColor());
    errorText_->setObjectName(QStringLiteral("voiceErrorText"));
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    col->addWidget(errorText_);
    auto* back = new KitButton(KitButton::Variant::Raised, QStringLiteral("返回"), QStringLiteral("arrow_back"));
    connect(back, &QPushButton::clicked, this, [this] { closePage(); });
    col->addWidget(back, 0, Qt::AlignHCenter);
    col->addStretch(2);
    return new GradientScaffold(new KitAppBar(QStringLiteral("语音房间")), body);
}

QWidget* VoiceRoomScreen::buildLobby() {
    lobbyContent_ = new QWidget;
    lobbyColumn_ = new QVBoxLayout(lobbyContent_);
    lobbyColumn_->setContentsMargins(16, 8, 16, 16);
    lobbyColumn_->setSpacing(12);
    return new GradientScaffold(new KitAppBar(QStringLiteral("语音房间")), roomScroll(lobbyContent_));
}

QWidget* VoiceRoomScreen::buildRoomView() {
    deleteAction_ = new KitIconButton(QStringLiteral("delete_forever"), 24, [] { return kRed; });
    deleteAction_->setToolTip(QStringLiteral("删除房间"));
    deleteAction_->hide();
    connect(deleteAction_, &QAbstractButton::clicked, this, [this] { deleteRoom(); });
    roomBar_ = new KitAppBar(QStringLiteral("语音房间"), {deleteAction_});
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(12);
    roomTop_ = new QWidget;
    roomColumn_ = new QVBoxLayout(roomTop_);
    roomColumn_->setContentsMargins(0, 0, 0, 0);
    roomColumn_->setSpacing(12);
    col->addWidget(roomTop_);
    controls_ = buildControls();
    col->addWidget(controls_);
    participants_ = buildParticipants();
    col->addWidget(participants_);
    col->addWidget(buildLeaveButton());
    col->addStretch(1);
    return new GradientScaffold(roomBar_, roomScroll(content));
}

void VoiceRoomScreen::redraw() {
    switch (view()) {
        case View::Loading:
            stack_->setCurrentWidget(loadingView_);
            break;
        case View::Error:
            plaintext::setWrappedText(errorText_, error_ && !error_->isEmpty() ? *error_ : QStringLiteral("未知错误"));
            stack_->setCurrentWidget(errorView_);
            break;
        case View::Room:
            fillRoom();
            stack_->setCurrentWidget(roomView_);
            break;
        case View::Lobby:
            fillLobby();
            stack_->setCurrentWidget(lobbyView_);
            break;
    }
    if (dialog_) dialog_->raise();
    emit redrawn();
}

void VoiceRoomScreen::fillLobby() {
    QVBoxLayout* col = freshColumn(lobbyColumn_, 12);
    fillLobbyInto(col);
    showColumn(col);
}

void VoiceRoomScreen::fillLobbyInto(QVBoxLayout* lobbyColumn_) {
    if (rooms_.isEmpty()) {
        lobbyColumn_->addStretch(1);
        lobbyColumn_->addWidget(roomIcon("headphones", 64, titleOnBgColor()), 0, Qt::AlignHCenter);
        auto* text = roomLabel(QStringLiteral("当前没有进行中的语音房间"), 16, 600, titleOnBgColor());
        text->setAlignment(Qt::AlignCenter);
        lobbyColumn_->addWidget(text);
        auto* create = new GradientButton(QStringLiteral("创建语音房间"), QStringLiteral("mic"),
                                          [this] { zone::launch(createAndJoinRoom()); });
        create->setObjectName(QStringLiteral("createRoom"));
        lobbyColumn_->addWidget(create, 0, Qt::AlignHCenter);
        lobbyColumn_->addStretch(2);
        return;
    }
    lobbyColumn_->addWidget(new SectionTitle(QStringLiteral("选择语音房间加入"), QStringLiteral("headset_mic")));
    for (const QJsonObject& room : rooms_) lobbyColumn_->addWidget(buildRoomCard(room));
    lobbyColumn_->addStretch(1);
}

QWidget* VoiceRoomScreen::buildRoomCard(const QJsonObject& room) {
    AppCardOptions options;
    const QString key = voiceroom::roomKeyOf(room);
    options.onTap = [this, key] {
        if (Navigator* nav = Navigator::of(this)) nav->push(new VoiceRoomScreen(communitySlug_, key, false));
    };
    auto* card = new AppCard(nullptr, options);
    card->setObjectName(QStringLiteral("roomCard"));
    auto* head = new QHBoxLayout;
    head->addWidget(roomIcon("mic", 22, primaryColor()));
    auto* name = roomLabel(QStringLiteral("房间 ") + cutReplyText(voiceroom::roomNameOf(room), 60, 1), 15, 700);
    head->addWidget(name, 1);
    head->addWidget(
        roomLabel(QString::number(voiceroom::headCountOf(room)) + QStringLiteral("人"), 13, 500, subTextColor()));
    head->addWidget(new StatusBadge(QStringLiteral("加入"), primaryColor()));
    card->contentLayout()->addLayout(head);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QJsonArray peers = room.value(QStringLiteral("peers")).toArray();
    int shown = 0;
    for (const QJsonValue& v : peers) {
        if (!v.isObject()) continue;
        const QJsonValue n = v.toObject().value(QStringLiteral("nickname"));
        const QString nick = n.isString() ? cutReplyText(n.toString(), 20, 1) : QString();
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("peerChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        auto tint = [] { return Kit::withOpacity(Kit::colors().primary, 0.10); };
        Kit::markFilled(chip, tint);
        Kit::setThemedStyleSheet(chip, [tint] {
            return QStringLiteral("#peerChip { background: %1; border-radius: 12px; }")
                .arg(tint().name(QColor::HexArgb));
        });
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(4, 3, 10, 3);
        row->setSpacing(5);
        row->addWidget(new RoomAvatar(voiceroom::initialOf(nick), primaryColor(), 9));
        row->addWidget(roomLabel(n.isString() ? nick : QStringLiteral("匿名"), 12, 500));
        chips->addWidget(chip);
        if (++shown >= 12) break;
    }
    if (shown == 0) chips->addWidget(roomLabel(QStringLiteral("暂无玩家"), 12, 400, kGrey));
    chips->addStretch(1);
    card->contentLayout()->addLayout(chips);
    return card;
}

namespace {
// A row of the channel list: flat inside its card (a card of its own would cast a shadow), tinted
// when it is the current room, and a tap target otherwise.
class VoiceChannelRow : public QWidget {
public:
    explicit VoiceChannelRow(KitColor fill) : fill_(std::move(fill)) {
        Kit::markFilled(this, [this] { return fill_.get(); });
    }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QColor fill = fill_.get();
        if (onTap && underMouse()) fill = Kit::withOpacity(Kit::colors().primary, 0.08);
        if (fill.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    void enterEvent(QEnterEvent*) override {
        if (onTap) setCursor(Qt::PointingHandCursor);
        update();
    }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap();
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    KitColor fill_;
};
}  // namespace

QWidget* VoiceRoomScreen::buildChannelTree() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("channelTree"));
    auto* box = card->contentLayout();
    box->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(roomLabel(QStringLiteral("语音频道"), 15, 700));
    head->addStretch(1);
    head->addWidget(roomLabel(QStringLiteral("每10秒刷新"), 11, 400, kGrey));
    box->addLayout(head);
    auto addRow = [&](const QJsonObject& room, const char* icon, const KitColor& iconColor) {
        const QString key = voiceroom::roomKeyOf(room);
        const bool current = roomKey_ && key == *roomKey_;
        auto* row = new VoiceChannelRow(current ? KitColor([] { return Kit::withOpacity(Kit::colors().primary, 0.16); })
                                                : KitColor(Qt::transparent));
        if (!current) row->onTap = [this, room] { zone::launch(switchRoom(room)); };
        row->setObjectName(QStringLiteral("channelRow"));
        row->setProperty("roomKey", key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->addWidget(roomIcon(icon, 18, iconColor));
        line->addWidget(roomLabel(cutReplyText(voiceroom::roomNameOf(room), 60, 1), 14, current ? 700 : 400), 1);
        line->addWidget(
            new StatusBadge(QString::number(voiceroom::headCountOf(room)) + QStringLiteral("人"), iconColor));
        box->addWidget(row);
    };
    for (const QJsonObject& r : rooms_)
        if (voiceroom::isLobbyRoom(r)) addRow(r, "forum", primaryColor());
    for (const QJsonObject& r : rooms_)
        if (voiceroom::isFixedRoom(r)) addRow(r, "headset", primaryColor());
    bool labelled = false;
    for (const QJsonObject& r : rooms_) {
        if (!voiceroom::isRecruitingRoom(r)) continue;
        if (!labelled) {
            box->addWidget(roomLabel(QStringLiteral("招募 / 游戏进行中"), 12, 600, kGrey));
            labelled = true;
        }
        addRow(r, "sports_esports", kSpeakGreen);
    }
    return card;
}

QWidget* VoiceRoomScreen::buildRulesCard() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("rulesCard"));
    auto* head = new QHBoxLayout;
    head->addWidget(roomIcon("gavel", 20, primaryColor()));
    head->addWidget(roomLabel(QStringLiteral("语音房间公约"), 15, 700), 1);
    auto* close = new KitIconButton(QStringLiteral("close"), 18, [] { return kGrey; });
    close->setObjectName(QStringLiteral("closeRules"));
    connect(close, &QAbstractButton::clicked, this, [this] { closeRules(); });
    head->addWidget(close);
    card->contentLayout()->addLayout(head);
    const std::pair<QColor, const char*> rules[] = {
        {kRed, "严禁讨论政治、涉黄涉赌等违反法律法规的内容，违规者将被永久封禁 IP。"},
        {QColor(0x2E, 0xB8, 0x5C), "打游戏是消遣娱乐，友善交流，切莫压力队友，引发骂战。"},
        {kRed, "管理员有权对违规玩家进行封禁处理（5分钟至365天或永久）。"},
    };
    for (const auto& [color, text] : rules) {
        auto* line = new QHBoxLayout;
        line->addWidget(roomIcon("info", 16, color), 0, Qt::AlignTop);
        auto* l = roomLabel(QString::fromUtf8(text), 13, 400, subTextColor());
        l->setWordWrap(true);
        line->addWidget(l, 1);
        card->contentLayout()->addLayout(line);
    }
    return card;
}

QWidget* VoiceRoomScreen::buildNickBar() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("nickBar"));
    auto* row = new QHBoxLayout;
    row->addWidget(roomIcon("person", 20, primaryColor()));
    row->addWidget(roomLabel(QStringLiteral("昵称："), 14, 400));
    auto* nick = roomLabel(cutReplyText(voice_ ? voice_->nickname() : QString(), 40, 1), 14, 700);
    nick->setObjectName(QStringLiteral("nickText"));
    row->addWidget(nick, 1);
    auto* rename = new QPushButton(QStringLiteral("改名"));
    rename->setObjectName(QStringLiteral("rename"));
    rename->setCursor(Qt::PointingHandCursor);
    Kit::setFont(rename, 13, 600);
    // Its ink, border and pencil in the primary colour of the theme in use, held to the card.
    Kit::followTheme(rename, [rename] {
        const QColor ink = legibleOn(Kit::colors().primary, Kit::surface());
        rename->setIcon(QIcon(Kit::iconPixmap(QStringLiteral("edit"), 16, ink, rename->devicePixelRatioF())));
    });
    Kit::setThemedStyleSheet(rename, [] {
        return QStringLiteral(
                   "QPushButton { color: %1; border: 1px solid %1; border-radius: 10px; "
                   "padding: 4px 10px; background: transparent; }")
            .arg(legibleOn(Kit::colors().primary, Kit::surface()).name());
    });
    connect(rename, &QPushButton::clicked, this, [this] { showRenameModal(); });
    row->addWidget(rename);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget* VoiceRoomScreen::buildControls() {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("controls"));
    auto* box = card->contentLayout();
    box->setSpacing(10);
    box->addLayout(buildCallButtons());
    addLevelSliders(box);
    box->addWidget(buildStatusStrip());
    return card;
}

// The microphone and the speakers' switches, side by side.
QHBoxLayout* VoiceRoomScreen::buildCallButtons() {
    micButton_ = new VoiceControlButton;
    micButton_->setObjectName(QStringLiteral("micButton"));
    deafenButton_ = new VoiceControlButton;
    deafenButton_->setObjectName(QStringLiteral("deafenButton"));
    connect(micButton_, &QAbstractButton::clicked, this, [this] {
        try {
            if (voice_) voice_->toggleMute();
        } catch (const std::exception& e) {
            AppLogger::error(kRoomTag, QStringLiteral("toggleMute: ") + ::errorText(e));
        }
        redraw();
    });
    connect(deafenButton_, &QAbstractButton::clicked, this, [this] {
        try {
            if (voice_) voice_->toggleDeafen();
        } catch (const std::exception& e) {
            AppLogger::error(kRoomTag, QStringLiteral("toggleDeafen: ") + ::errorText(e));
        }
        redraw();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(micButton_);
    buttons->addStretch(1);
    buttons->addWidget(deafenButton_);
    buttons->addStretch(1);
    return buttons;
}

namespace {
// One level control: its icon and name, a slider of `steps` 5 % steps and the value it stands at.
QHBoxLayout* levelRow(const char* icon, const QString& label, int steps, QSlider*& slider, QLabel*& value) {
    auto* row = new QHBoxLayout;
    row->addWidget(roomIcon(icon, 18, primaryColor()));
    row->addWidget(roomLabel(label, 13, 500));
    slider = new VoiceSlider;
    slider->setRange(0, steps);
    row->addWidget(slider, 1);
    value = roomLabel(QString(), 13, 600);
    value->setMinimumWidth(44);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    return row;
}
}  // namespace

// The microphone's gain (up to 300 %) and the speakers' volume (up to 100 %).
void VoiceRoomScreen::addLevelSliders(QVBoxLayout* box) {
    box->addLayout(levelRow("mic", QStringLiteral("麦克风"), 60, gainSlider_, gainValue_));
    box->addLayout(levelRow("volume_up", QStringLiteral("扬声器"), 20, volumeSlider_, volumeValue_));
    gainSlider_->setObjectName(QStringLiteral("gainSlider"));
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    connect(gainSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (voice_) voice_->setMicGain(v * 0.05);
        redraw();
    });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (voice_) voice_->setSpeakerVolume(v * 0.05);
        redraw();
    });
}

namespace {
// The status strip's rounded fill, a tint of the card in the tone of the state, taken when it
// paints: a style sheet would keep the card colour of the theme it was made in.
class VoiceStatusStrip : public QWidget {
public:
    explicit VoiceStatusStrip(std::function<QColor()> fill) : fill_(std::move(fill)) { Kit::markFilled(this, fill_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    std::function<QColor()> fill_;
};
}  // namespace

// What the room says of itself: the microphone's and the join's state, a retry after a failed
// join, and the room's remaining lifetime.
QWidget* VoiceRoomScreen::buildStatusStrip() {
    statusStrip_ = new VoiceStatusStrip([this] { return statusFill(); });
    statusStrip_->setObjectName(QStringLiteral("statusStrip"));
    auto* strip = new QHBoxLayout(statusStrip_);
    strip->setContentsMargins(10, 8, 10, 8);
    // The icon and the text in the state's tone, read again with every new theme.
    statusIcon_ = KitLabel::icon(QStringLiteral("hourglass_empty"), 18, KitColor([this] { return statusTone(); }));
    statusIcon_->setFixedSize(20, 20);
    statusIcon_->setAlignment(Qt::AlignCenter);
    strip->addWidget(statusIcon_);
    statusText_ = roomLabel(QString(), 13, 500, KitColor([this] { return statusInk(); }));
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    strip->addWidget(statusText_, 1);
    retryButton_ = new KitButton(KitButton::Variant::Text, QStringLiteral("重试"), QStringLiteral("refresh"));
    retryButton_->setObjectName(QStringLiteral("retryButton"));
    retryButton_->hide();
    connect(retryButton_, &QAbstractButton::clicked, this, [this] { zone::launch(retryJoin()); });
    strip->addWidget(retryButton_, 0, Qt::AlignVCenter);
    badge_ = new VoiceTtlBadge;
    badge_->setObjectName(QStringLiteral("ttlBadge"));
    strip->addWidget(badge_);
    return statusStrip_;
}

void VoiceRoomScreen::refreshControls() {
    const bool muted = voice_ && voice_->muted();
    const bool deaf = voice_ && voice_->deafened();
    if (voice_ && voice_->listenOnly())
        // Nothing to mute: the room hears nothing from us until the microphone is back.
        micButton_->set(QStringLiteral("mic_off"), QStringLiteral("麦克风不可用"), false, false);
    else
        micButton_->set(muted ? QStringLiteral("mic_off") : QStringLiteral("mic"),
                        muted ? QStringLiteral("取消闭麦") : QStringLiteral("闭麦"), !muted);
    deafenButton_->set(deaf ? QStringLiteral("volume_off") : QStringLiteral("volume_up"),
                       deaf ? QStringLiteral("取消静音") : QStringLiteral("静音全体"), false);
    const double gain = voice_ ? std::clamp(voice_->micGain(), 0.0, 3.0) : 1.0;
    const double volume = voice_ ? std::clamp(voice_->speakerVolume(), 0.0, 1.0) : 1.0;
    {
        const QSignalBlocker b1(gainSlider_);
        const QSignalBlocker b2(volumeSlider_);
        if (!gainSlider_->isSliderDown()) gainSlider_->setValue(static_cast<int>(std::lround(gain / 0.05)));
        if (!volumeSlider_->isSliderDown()) volumeSlider_->setValue(static_cast<int>(std::lround(volume / 0.05)));
    }
    gainValue_->setText(QString::number(std::clamp<long>(std::lround(gain * 100), 0, 300)) + u'%');
    volumeValue_->setText(QString::number(std::clamp<long>(std::lround(volume * 100), 0, 100)) + u'%');
    // Touched only when the kind changes: the page redraws at every meter step.
    if (statusKind_ != shownStatusKind_) {
        shownStatusKind_ = statusKind_;
        const char* icon = statusKind_ == StatusKind::Pending   ? "hourglass_empty"
                           : statusKind_ == StatusKind::Ready   ? "check_circle"
                           : statusKind_ == StatusKind::Limited ? "warning"
                                                                : "error";
        statusIcon_->setText(Kit::iconText(icon));
        // Their colours are functions of the kind: asked again, now that it changed.
        static_cast<KitLabel*>(statusIcon_)->setColor(KitColor([this] { return statusTone(); }));
        static_cast<KitLabel*>(statusText_)->setColor(KitColor([this] { return statusInk(); }));
        statusStrip_->update();
    }
    plaintext::setWrappedText(statusText_, status_);
    retryButton_->setVisible(joinFailed_);
    badge_->set(badge());
}

void VoiceRoomScreen::setStatus(const QString& text, StatusKind kind) {
    status_ = text;
    statusKind_ = kind;
}

QColor VoiceRoomScreen::statusTone() const {
    switch (statusKind_) {
        case StatusKind::Ready:
            return kSpeakGreen;
        case StatusKind::Limited:
            return kOrange;
        case StatusKind::Failed:
            return kRed;
        case StatusKind::Pending:
            break;
    }
    return Kit::colors().primary;
}

QColor VoiceRoomScreen::statusInk() const {
    return statusKind_ == StatusKind::Pending ? Kit::colors().text : legibleOn(statusTone(), statusFill(), 4.5);
}

QColor VoiceRoomScreen::statusFill() const {
    return roomTint(statusTone(), statusKind_ == StatusKind::Pending ? 0.08 : 0.14);
}

std::optional<voiceroom::TtlBadge> VoiceRoomScreen::badge() const {
    if (!voice_) return std::nullopt;
    return voiceroom::ttlBadge(voice_->ttlRemainingMs(), voice_->ttlFetchedAt(), roomClock()());
}

namespace {
QList<VoiceParticipant> orderedOccupants(VoiceSignalingService* voice) {
    QList<VoiceParticipant> list = voice ? voice->occupants() : QList<VoiceParticipant>();
    const QString own = voice && voice->peerId() ? *voice->peerId() : QString();
    std::stable_sort(list.begin(), list.end(), [&own](const VoiceParticipant& a, const VoiceParticipant& b) {
        const bool sa = a.peerId == own;
        const bool sb = b.peerId == own;
        if (sa != sb) return sa;
        return QString::compare(a.nickname, b.nickname) < 0;
    });
    return list;
}
}  // namespace

QStringList VoiceRoomScreen::participantTexts() const {
    QStringList out;
    for (QLabel* l : participants_->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(participants_)) out.append(l->text());
    return out;
}

VoiceTileState VoiceRoomScreen::tileStateOf(const VoiceParticipant& p, const QString& ownId) const {
    VoiceTileState t;
    t.peerId = p.peerId;
    t.nickname = p.nickname;
    t.self = p.peerId == ownId;
    t.admin = !t.self && isAdmin_;
    t.muted = p.muted;
    t.speaking = p.speaking;
    t.level = p.level;
    t.linked = t.self || (voice_ && voice_->isPeerConnected(p.peerId));
    t.linkText = t.self ? (voice_ && voice_->muted() ? QStringLiteral("已闭麦") : QStringLiteral("本机"))
                        : (t.linked ? QStringLiteral("已连接") : QStringLiteral("连接中…"));
    t.quality = p.quality.level;
    t.rtt = p.quality.rtt;
    t.personMuted = !t.self && voice_ && voice_->isPersonMuted(p.peerId);
    return t;
}

VoiceParticipantTile* VoiceRoomScreen::buildParticipantTile(const VoiceTileState& state) {
    return new VoiceParticipantTile(state, [this](const VoiceTileState& t) {
        if (t.admin) {
            showBanModal(t.peerId, t.nickname);
            return;
        }
        try {
            if (voice_) voice_->mutePerson(t.peerId);
        } catch (const std::exception& e) {
            AppLogger::error(kRoomTag, QStringLiteral("mutePerson: ") + ::errorText(e));
        }
        redraw();
    });
}

QWidget* VoiceRoomScreen::buildParticipants() {
    auto* card = new AppCard;
    QVBoxLayout* box = card->contentLayout();
    box->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(roomIcon("people", 20, primaryColor()));
    head->addWidget(roomLabel(QStringLiteral("参与者"), 15, 700), 1);
    peopleCount_ = roomLabel(QStringLiteral("0 人"), 13, 500, subTextColor());
    head->addWidget(peopleCount_);
    box->addLayout(head);
    peopleEmpty_ = roomLabel(QStringLiteral("等待其他玩家加入…"), 13, 400, kGrey);
    box->addWidget(peopleEmpty_);
    tileColumn_ = new QVBoxLayout;
    tileColumn_->setSpacing(8);
    box->addLayout(tileColumn_);
    return card;
}

QWidget* VoiceRoomScreen::buildLeaveButton() {
    auto* leave =
        new QPushButton(Kit::iconPixmap(QStringLiteral("exit_to_app"), 18, Qt::white), QStringLiteral("离开语音房间"));
    leave->setObjectName(QStringLiteral("leaveButton"));
    leave->setCursor(Qt::PointingHandCursor);
    leave->setMinimumHeight(44);
    Kit::setFont(leave, 15, 700);
    leave->setStyleSheet(
        QStringLiteral("QPushButton { background: #E53935; color: white; border: none; border-radius: 12px; }"));
    connect(leave, &QPushButton::clicked, this, [this] { leaveRoom(); });
    return leave;
}

void VoiceRoomScreen::fillRoom() {
    roomBar_->setTitle(roomName_ ? QStringLiteral("房间 ") + *roomName_ : QStringLiteral("语音房间"));
    deleteAction_->setVisible(isAdmin_);
    fillRoomTop();
    refreshControls();
    syncParticipants();
}

// The channel list, the rules card and the nickname bar change rarely (the room list every ten
// seconds, a rename), while the page redraws at every meter step: they are built again only when
// what they show changed.
void VoiceRoomScreen::fillRoomTop() {
    RoomTopInputs inputs{rooms_, roomKey_, showRules_, voice_ ? voice_->nickname() : QString()};
    if (roomTopBuilt_ == inputs) return;
    roomTopBuilt_ = std::move(inputs);
    QVBoxLayout* top = freshColumn(roomColumn_, 12);
    top->addWidget(buildChannelTree());
    if (showRules_) top->addWidget(buildRulesCard());
    top->addWidget(buildNickBar());
    showColumn(top);
}

void VoiceRoomScreen::syncParticipants() {
    const QList<VoiceParticipant> people = orderedOccupants(voice_.get());
    const QString own = voice_ && voice_->peerId() ? *voice_->peerId() : QString();
    const QString count = QString::number(people.size()) + QStringLiteral(" 人");
    if (peopleCount_->text() != count) peopleCount_->setText(count);
    peopleEmpty_->setVisible(people.isEmpty());
    QList<QString> order;
    order.reserve(people.size());
    QHash<QString, VoiceParticipantTile*> kept;
    kept.reserve(people.size());
    bool built = false;
    for (const VoiceParticipant& p : people) {
        if (kept.contains(p.peerId)) continue;  // a list naming someone twice shows them once
        const VoiceTileState state = tileStateOf(p, own);
        VoiceParticipantTile* tile = tiles_.take(p.peerId);
        if (tile && tile->state().self != state.self) {  // the "你" badge is part of the build
            tile->hide();
            tile->deleteLater();
            tile = nullptr;
        }
        if (!tile) {
            tile = buildParticipantTile(state);
            built = true;
        } else if (!(tile->state() == state)) {
            tile->apply(state);
        }
        kept.insert(p.peerId, tile);
        order.append(p.peerId);
    }
    for (VoiceParticipantTile* gone : std::as_const(tiles_)) {
        gone->hide();
        gone->deleteLater();
    }
    tiles_ = std::move(kept);
    if (!built && order == tileOrder_) return;
    // Someone came, went or moved in the order: lay the tiles out again (they are kept).
    while (QLayoutItem* item = tileColumn_->takeAt(0)) delete item;
    for (const QString& id : order) {
        VoiceParticipantTile* tile = tiles_.value(id);
        tileColumn_->addWidget(tile);
        tile->show();
    }
    tileOrder_ = std::move(order);
}
