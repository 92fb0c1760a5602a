/*
 * Computes the playback position on demand from a clock instead of ticking. settle adds the time
 * since the anchor to the stored position and moves the anchor; toggle, seek, changeSpeed, showAll
 * and suspend call it before they change state, so earlier time counts under the old state. reset
 * supplies the game length, without which toggle and seek do nothing.
 */
#include "helpers/minimap_playback.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

MinimapPlayback::MinimapPlayback(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            static QElapsedTimer timer;
            if (!timer.isValid()) timer.start();
            return timer.elapsed();
        };
    }
}

qint64 MinimapPlayback::now() const {
    return clock_();
}

void MinimapPlayback::reset(double lengthSeconds) {
    length_ = std::isfinite(lengthSeconds) && lengthSeconds > 0 ? lengthSeconds : 0;
    speedIdx_ = kInitialSpeedIndex;
    playing_ = false;
    pos_ = 0;
    anchorMs_ = now();
}

qint64 MinimapPlayback::durationMsFor(double lengthSeconds, int speed) {
    const double seconds = lengthSeconds > 0 ? lengthSeconds / speed : 1.0;
    const double ms = std::round(seconds * 1000.0);
    // Written as a negation so that NaN also ends up at 1; settle divides by this result, so it
    // must not be 0.
    if (!(ms >= 1)) return 1;
    if (ms >= static_cast<double>(kMaxDurationMs)) return kMaxDurationMs;
    return static_cast<qint64>(ms);
}

qint64 MinimapPlayback::durationMs() const {
    return durationMsFor(length_, speed());
}

void MinimapPlayback::settle() {
    if (!playing_ || suspended_) return;
    const qint64 t = now();
    // 1800 seconds at speed 8 last 225000 ms, so 22500 ms of running add 0.1.
    pos_ = std::min(1.0, pos_ + static_cast<double>(t - anchorMs_) / static_cast<double>(durationMs()));
    anchorMs_ = t;
    if (pos_ >= 1.0) playing_ = false;
}

double MinimapPlayback::position() {
    settle();
    return pos_;
}

double MinimapPlayback::currentTime() {
    if (!(length_ > 0)) return kNoLengthTime;
    return position() * length_;
}

double MinimapPlayback::shownTime() {
    const double t = currentTime();
    return t >= 1e8 ? length_ : t;
}

void MinimapPlayback::runForward() {
    playing_ = pos_ < 1.0;
    anchorMs_ = now();
}

void MinimapPlayback::toggle() {
    if (!(length_ > 0)) return;
    settle();
    if (playing_) {
        playing_ = false;
        return;
    }
    if (pos_ >= 1.0) pos_ = 0;
    runForward();
}

void MinimapPlayback::seek(double seconds) {
    if (!(length_ > 0)) return;
    settle();
    const bool wasPlaying = playing_;
    const double p = seconds / length_;
    pos_ = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    playing_ = false;
    if (wasPlaying) runForward();
}

void MinimapPlayback::changeSpeed(int step) {
    const int next = std::clamp(speedIdx_ + step, 0, static_cast<int>(kSpeeds.size()) - 1);
    if (next == speedIdx_) return;
    // Must come before the new index is stored, as durationMs reads it: the time already run would
    // otherwise count at the new speed.
    settle();
    speedIdx_ = next;
    if (playing_) runForward();
}

void MinimapPlayback::showAll() {
    settle();
    playing_ = false;
    pos_ = 1.0;
}

void MinimapPlayback::suspend() {
    if (suspended_) return;
    // settle does nothing once suspended_ is set, so the time run so far has to be folded in
    // first.
    settle();
    suspended_ = true;
}

void MinimapPlayback::resume() {
    if (!suspended_) return;
    suspended_ = false;
    // The anchor still dates from before the pause; without this the next settle would count the
    // hidden time.
    anchorMs_ = now();
}

QString MinimapPlayback::formatTime(double seconds) {
    if (!(seconds > 0)) return QStringLiteral("0:00");
    const double rounded = std::round(std::min(seconds, 9e15));  // std::round: halves away from zero
    const auto total = static_cast<qint64>(rounded);
    // 125.5 rounds to 126 and gives "2:06"; minutes are not split into hours, so 3725 gives
    // "62:05".
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}
