#include "screens/voice/voice_room_screen.h"

#include <QBoxLayout>
#include <QLabel>

VoiceRoomScreen::VoiceRoomScreen(const QString& communitySlug, std::optional<QString> roomKey, bool autoJoin,
                                 QWidget* parent)
    : PlaceholderPage(QStringLiteral("语音房间"), parent),
      communitySlug_(communitySlug),
      roomKey_(std::move(roomKey)),
      autoJoin_(autoJoin) {
    auto* slug = new QLabel(QStringLiteral("社区：") + communitySlug_, this);
    slug->setObjectName(QStringLiteral("communitySlug"));
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(box->count() - 1, slug);
}
