/*
 * Offers two buttons that play the reminder sounds on demand, with a hint on when each is heard.
 * Both go through one helper that takes the play method to call, waits for it and shows a toast if
 * the audio service reports a failure.
 */
#include "screens/desktop/reminder_sound_preview.h"

#include <QLabel>
#include <QPointer>

#include "base/zone.h"
#include "services/audio_service.h"
#include "state/app_scope.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

// Uses the app's shared audio service; the other constructor takes the service to play through.
ReminderSoundPreview::ReminderSoundPreview(QWidget* parent)
    : ReminderSoundPreview(AppScope::current().audio(), parent) {}

ReminderSoundPreview::ReminderSoundPreview(AudioService& audio, QWidget* parent) : QWidget(parent) {
    auto* row = new WrapLayout(10, 8, this);
    // Held as a pointer so that the lambdas copy the pointer and not the service, which must
    // outlive this widget and any playback still running.
    AudioService* sounds = &audio;
    auto* beep = new KitButton(KitButton::Variant::Raised, QStringLiteral("试听进人滴声"),
                               QStringLiteral("notifications_active"), this);
    beep->setObjectName(QStringLiteral("previewAlert"));
    // A sound that cannot play says why: a silent 试听 read as a broken button.
    const auto tryOut = [this, sounds](QCoro::Task<> (AudioService::*play)()) {
        // The coroutine gets its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone after this statement while the coroutine
        // may still be waiting.
        zone::launch([](QPointer<ReminderSoundPreview> self, AudioService* sounds,
                        QCoro::Task<> (AudioService::*play)()) -> QCoro::Task<> {
            co_await (sounds->*play)();
            // The widget may have been destroyed during playback, so it is checked before the
            // toast is shown on it.
            if (self && sounds->lastFailed()) toast(self, QStringLiteral("没有可用的声音设备，无法试听"));
        }(QPointer<ReminderSoundPreview>(this), sounds, play));
    };
    // tryOut is copied into the slot, as the local ends with the constructor.
    connect(beep, &QPushButton::clicked, this, [tryOut] { tryOut(&AudioService::playAlert); });
    auto* voice = new KitButton(KitButton::Variant::Raised, QStringLiteral("试听盯人招募语音"),
                                QStringLiteral("record_voice_over"), this);
    voice->setObjectName(QStringLiteral("previewVoice"));
    connect(voice, &QPushButton::clicked, this, [tryOut] { tryOut(&AudioService::playSubscribedRecruiting); });
    auto* hint = new QLabel(QStringLiteral("盯的人正在招募：语音；后续进人：滴声；开局后不提醒。"), this);
    hint->setWordWrap(true);
    Kit::setFont(hint, 12);
    row->addWidget(beep);
    row->addWidget(voice);
    row->addWidget(hint);
}
