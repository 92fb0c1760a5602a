#pragma once

#include <optional>

#include "screens/placeholders/placeholder_pages.h"

// The voice rooms of one community. (Stand-in until the voice rooms are built: it shows which
// community it was opened for.)
class VoiceRoomScreen : public PlaceholderPage {
    Q_OBJECT
public:
    VoiceRoomScreen(const QString& communitySlug, std::optional<QString> roomKey = std::nullopt, bool autoJoin = false,
                    QWidget* parent = nullptr);

    const QString& communitySlug() const { return communitySlug_; }
    const std::optional<QString>& roomKey() const { return roomKey_; }
    bool autoJoin() const { return autoJoin_; }

private:
    QString communitySlug_;
    std::optional<QString> roomKey_;
    bool autoJoin_;
};
