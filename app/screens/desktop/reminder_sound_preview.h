#pragma once

#include <QWidget>

class AudioService;

// The settings' panel that lets the user hear two of the alert sounds: always playable, whatever
// the sound setting and any quiet window of the alerts.
class ReminderSoundPreview : public QWidget {
    Q_OBJECT
public:
    // Plays through the shared audio service.
    explicit ReminderSoundPreview(QWidget* parent = nullptr);
    explicit ReminderSoundPreview(AudioService& audio, QWidget* parent = nullptr);
};
