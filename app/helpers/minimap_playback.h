#pragma once

// The minimap's playback position and speed, apart from any widget: the position runs from 0 (the
// start of the game) to 1 (its end) over the playing time at the current speed, computed from the
// time that has passed since playback was (re)started, so nothing needs to tick while paused.

#include <QString>
#include <array>
#include <functional>

class MinimapPlayback {
public:
    static constexpr std::array<int, 6> kSpeeds{1, 2, 4, 8, 16, 32};
    static constexpr int kInitialSpeedIndex = 3;
    // Shown when the game has no length, so that every building is visible.
    static constexpr double kNoLengthTime = 1e9;
    // The largest duration an animation takes, in milliseconds.
    static constexpr qint64 kMaxDurationMs = 2147483647;

    using Clock = std::function<qint64()>;  // milliseconds, monotonic

    explicit MinimapPlayback(Clock clock = {});

    // A new game: back to 0, paused, at the initial speed.
    void reset(double lengthSeconds);

    double length() const { return length_; }
    int speedIndex() const { return speedIdx_; }
    int speed() const { return kSpeeds[static_cast<std::size_t>(speedIdx_)]; }
    bool playing() const { return playing_; }

    // Playing time of the whole game at the current speed, 1 ms .. kMaxDurationMs.
    qint64 durationMs() const;
    static qint64 durationMsFor(double lengthSeconds, int speed);

    // The position now, 0..1; reaching 1 ends playback.
    double position();
    // The game time now in seconds (kNoLengthTime without a length).
    double currentTime();
    // The time the clock shows: the game length when everything is shown for want of a length.
    double shownTime();

    void toggle();
    void seek(double seconds);
    void changeSpeed(int step);
    void showAll();

    // Time that passes while the view is hidden does not play.
    void suspend();
    void resume();

    // "m:ss", rounded to whole seconds half away from zero; 0 or less is "0:00".
    static QString formatTime(double seconds);

private:
    qint64 now() const;
    void settle();  // folds the time run so far into the position
    void runForward();

    Clock clock_;
    double length_ = 0;
    int speedIdx_ = kInitialSpeedIndex;
    bool playing_ = false;
    bool suspended_ = false;
    double pos_ = 0;       // at anchorMs_
    qint64 anchorMs_ = 0;  // when playback last started running
};
