#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "screens/voice/voice_room_dialogs.h"
#include "screens/voice/voice_room_rules.h"
#include "services/voice/voice_participant.h"

class QHBoxLayout;
class QLabel;
class QSlider;
class QStackedLayout;
class QTimer;
class QVBoxLayout;
class KitAppBar;
class KitButton;
class KitIconButton;
class VoiceParticipantTile;
struct VoiceTileState;

class VoiceSignalingService;

// The voice rooms of one community: the room list, one room with its channels, rules, controls
// and participants, the nickname, moderation and deletion dialogs. The page owns one voice
// service and releases it when it closes.
class VoiceRoomScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRoomsRefreshMs = 10000;

    VoiceRoomScreen(const QString& communitySlug, std::optional<QString> roomKey = std::nullopt, bool autoJoin = false,
                    QWidget* parent = nullptr);
    ~VoiceRoomScreen() override;

    // The clock of the lifetime badge (epoch milliseconds); tests fix it.
    static void setClock(std::function<qint64()> clock);

    const QString& communitySlug() const { return communitySlug_; }
    const std::optional<QString>& roomKey() const { return constructorKey_; }
    bool autoJoin() const { return autoJoin_; }

    enum class View { Loading, Error, Room, Lobby };
    View view() const;
    VoiceSignalingService* voice() const { return voice_.get(); }
    bool loading() const { return loading_; }
    bool joined() const { return joined_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::optional<QString>& currentRoomName() const { return roomName_; }
    const std::optional<QString>& currentRoomKey() const { return roomKey_; }
    const QString& nickname() const { return nickname_; }
    const QString& status() const { return status_; }
    // What the status line says, which decides its look: a step still on its way is no failure.
    enum class StatusKind { Pending, Ready, Limited, Failed };
    StatusKind statusKind() const { return statusKind_; }
    bool micReady() const { return micReady_; }
    // The voice configuration could not be read: the status says why, with a retry.
    bool joinFailed() const { return joinFailed_; }
    bool showRules() const { return showRules_; }
    bool isAdmin() const { return isAdmin_; }
    const QList<QJsonObject>& rooms() const { return rooms_; }
    const QStringList& playerNames() const { return playerNames_; }
    qint64 banDurationMs() const { return banDurationMs_; }
    const std::optional<QString>& banPeerId() const { return banPeerId_; }
    VoiceOverlay* dialog() const { return dialog_.data(); }
    // The texts the room view shows now, for tests and screenshots.
    QStringList participantTexts() const;
    std::optional<voiceroom::TtlBadge> badge() const;

    // The page's actions (its controls call these).
    QCoro::Task<> loadRooms();
    QCoro::Task<> switchRoom(QJsonObject room);
    QCoro::Task<> createAndJoinRoom();
    QCoro::Task<> joinRoom(QString nickname);
    QCoro::Task<> retryJoin();
    void showRenameModal();
    void showBanModal(const QString& peerId, const QString& nickname);
    QCoro::Task<> confirmBan();
    void deleteRoom();
    void closeRules();
    void leaveRoom();

signals:
    // After every redraw.
    void redrawn();

private:
    QCoro::Task<> bootstrap();
    QCoro::Task<> loadPlayerNames();
    QCoro::Task<> checkAdmin();
    QCoro::Task<> fetchRoomName();
    QCoro::Task<> sendDeletion();
    QCoro::Task<> connectVoice();
    void showNickModal();
    void setCallbacks();
    void redraw();
    void closePage();
    void replaceWith(QWidget* page);
    QString apiBase() const;

    QWidget* buildLoading();
    QWidget* buildError();
    QWidget* buildRoomView();
    QWidget* buildLobby();
    void fillLobby();
    void fillRoom();
    void fillLobbyInto(QVBoxLayout* column);
    void fillRoomTop();
    void syncParticipants();
    VoiceTileState tileStateOf(const VoiceParticipant& p, const QString& ownId) const;
    QWidget* buildRoomCard(const QJsonObject& room);
    QWidget* buildChannelTree();
    QWidget* buildRulesCard();
    QWidget* buildNickBar();
    QWidget* buildControls();
    QHBoxLayout* buildCallButtons();
    void addLevelSliders(QVBoxLayout* box);
    QWidget* buildStatusStrip();
    void refreshControls();
    QWidget* buildParticipants();
    VoiceParticipantTile* buildParticipantTile(const VoiceTileState& state);
    QWidget* buildLeaveButton();
    void setStatus(const QString& text, StatusKind kind);
    // The status strip's tone: green when the room can be talked in, amber when it can only be
    // listened to or is reconnecting, red when it failed, the theme's own while a step runs.
    QColor statusTone() const;
    QColor statusFill() const;
    // The status text's colour: a step on its way reads as any text of the page, the others in
    // their tone, moved as far as a line of text needs on the strip.
    QColor statusInk() const;

    QString communitySlug_;
    std::optional<QString> constructorKey_;
    bool autoJoin_;
    std::unique_ptr<VoiceSignalingService> voice_;
    QString nickname_;
    bool joined_ = false;
    bool loading_ = true;
    std::optional<QString> error_;
    std::optional<QString> roomName_;
    std::optional<QString> roomKey_;
    QString status_ = QStringLiteral("正在初始化…");
    StatusKind statusKind_ = StatusKind::Pending;
    std::optional<StatusKind> shownStatusKind_;  // what the strip's icon shows
    bool micReady_ = false;
    bool joinFailed_ = false;
    bool showRules_ = true;
    bool isAdmin_ = false;
    QList<QJsonObject> rooms_;
    QTimer* roomsTimer_ = nullptr;
    std::optional<QString> banPeerId_;
    std::optional<QString> banNickname_;
    qint64 banDurationMs_ = voiceroom::kDefaultBanMs;
    QStringList playerNames_;
    bool playerNamesLoaded_ = false;
    QPointer<VoiceOverlay> dialog_;

    QStackedLayout* stack_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* errorView_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* roomView_ = nullptr;
    KitAppBar* roomBar_ = nullptr;
    KitIconButton* deleteAction_ = nullptr;
    QVBoxLayout* roomColumn_ = nullptr;  // channel list, rules, nickname bar (rebuilt when what they show changed)
    QWidget* roomTop_ = nullptr;
    // What the channel list, the rules card and the nickname bar were last built from.
    struct RoomTopInputs {
        QList<QJsonObject> rooms;
        std::optional<QString> roomKey;
        bool showRules = true;
        QString nickname;
        bool operator==(const RoomTopInputs&) const = default;
    };
    std::optional<RoomTopInputs> roomTopBuilt_;
    QWidget* controls_ = nullptr;
    // The participants: one tile per person, kept across redraws and updated where it changed,
    // so that a speaking meter in a room of hundreds repaints one tile, not the room.
    QWidget* participants_ = nullptr;
    QLabel* peopleCount_ = nullptr;
    QLabel* peopleEmpty_ = nullptr;
    QVBoxLayout* tileColumn_ = nullptr;
    QHash<QString, VoiceParticipantTile*> tiles_;
    QList<QString> tileOrder_;
    QWidget* lobbyView_ = nullptr;
    QVBoxLayout* lobbyColumn_ = nullptr;
    QWidget* lobbyContent_ = nullptr;
    // The controls, updated in place so that a slider being dragged survives a redraw.
    class VoiceControlButton* micButton_ = nullptr;
    class VoiceControlButton* deafenButton_ = nullptr;
    QSlider* gainSlider_ = nullptr;
    QLabel* gainValue_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* volumeValue_ = nullptr;
    QWidget* statusStrip_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    KitButton* retryButton_ = nullptr;
    class VoiceTtlBadge* badge_ = nullptr;
};
