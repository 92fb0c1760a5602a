#pragma once

#include <QString>

// Exactly one side of every link makes the offers: the one whose id sorts after the other's
// (plain UTF-16 code-unit order). Empty or equal ids never offer.
bool shouldInitiateVoiceOffer(const QString& ownId, const QString& otherId);

// Whether a session description says its author sends audio: an audio section whose direction
// is sendrecv (also when none is written) or sendonly, and that is not disabled (port 0).
bool descriptionSendsAudio(const QString& sdp);
