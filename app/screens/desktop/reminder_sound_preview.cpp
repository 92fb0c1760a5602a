#include "screens/desktop/reminder_sound_preview.h"

#include <QLabel>

#include "services/audio_service.h"
#include "base/zone.h"
#include "state/app_scope.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/wrap_layout.h"

ReminderSoundPreview::ReminderSoundPreview(QWidget* parent)
    : ReminderSoundPreview(AppScope::current().audio(), parent) {}

ReminderSoundPreview::ReminderSoundPreview(AudioService& audio, QWidget* parent) : QWidget(parent) {
    auto* row = new WrapLayout(10, 8, this);
    AudioService* sounds = &audio;
    auto* beep = new KitButton(KitButton::Variant::Raised, QStringLiteral("试听进人滴声"),
                               QStringLiteral("notifications_active"), this);
    beep->setObjectName(QStringLiteral("previewAlert"));
    connect(beep, &QPushButton::clicked, this, [sounds] { zone::launch(sounds->playAlert()); });
    auto* voice = new KitButton(KitButton::Variant::Raised, QStringLiteral("试听盯人招募语音"),
                                QStringLiteral("record_voice_over"), this);
    voice->setObjectName(QStringLiteral("previewVoice"));
    connect(voice, &QPushButton::clicked, this, [sounds] { zone::launch(sounds->playSubscribedRecruiting()); });
    auto* hint = new QLabel(QStringLiteral("盯的人正在招募：语音；后续进人：滴声；开局后不提醒。"), this);
    hint->setWordWrap(true);
    Kit::setFont(hint, 12);
    row->addWidget(beep);
    row->addWidget(voice);
    row->addWidget(hint);
}
