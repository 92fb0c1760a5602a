// Voice-room view benchmark (scripts/bench/voice-room): the page joined to a room of N people
// (a scripted signalling server, the in-memory media engine), then one person's state changes
// again and again (mute on, mute off). Each change is timed from the moment the service reports
// it until the page has redrawn, laid out, repainted what changed and deleted what it dropped:
// what the event loop does for it before the next frame. Also counted: the widgets painted per
// change, which tells a repaint of the one tile from a repaint of the room.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "voice_page_fixture.h"

namespace {

const QString kSlug = QStringLiteral("skarn cn&x");

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Everything the loop would do next for a change: deferred deletions, layout, the window's update.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
}

void runRoom(int people, int rounds) {
    VoicePageFixture f;
    RawSignal raw;
    raw.attach(f.app.server, QStringLiteral("/bench-ws"));
    f.rooms.configWsPath = QStringLiteral("/bench-ws");
    f.rooms.ensureRoom(kSlug, "1", "一号房");
    auto* page = f.open(QStringLiteral("12:1"));
    if (!QTest::qWaitFor([&] { return f.nickModal(page) != nullptr; }, 30000)) {
        std::printf("%d people: the page did not ask for a nickname\n", people);
        return;
    }
    f.nickModal(page)->field()->setText(QStringLiteral("我"));
    f.nickModal(page)->confirm();
    if (!QTest::qWaitFor([&] { return raw.count(QStringLiteral("join")) == 1; }, 30000)) {
        std::printf("%d people: no join\n", people);
        return;
    }
    // Our id sorts first, so this side makes no offers: only the view is measured.
    QJsonArray occupants;
    for (int i = 1; i < people; ++i)
        occupants.append(VoiceFixture::person(QStringLiteral("p%1").arg(i, 4, 10, QChar(u'0')),
                                              QStringLiteral("玩家%1").arg(i, 3, 10, QChar(u'0'))));
    raw.say(QJsonObject{{"type", "joined"}, {"peerId", "0"}, {"occupants", occupants}});
    const QString count = QString::number(people) + QStringLiteral(" 人");
    if (!QTest::qWaitFor([&] { return page->participantTexts().contains(count); }, 30000)) {
        std::printf("%d people: the room never showed them all\n", people);
        return;
    }
    QTest::qWait(500);
    settle();

    VoiceSignalingService* voice = page->voice();
    const std::function<void()> inner = voice->onStateChanged;
    QElapsedTimer clock;
    bool changed = false;
    voice->onStateChanged = [&] {
        clock.start();
        changed = true;
        if (inner) inner();
    };
    PaintCounter painted;
    qApp->installEventFilter(&painted);
    QList<double> ms;
    QList<int> paints;
    for (int r = 0; r < rounds; ++r) {
        const QString id = QStringLiteral("p%1").arg(1 + (r / 2) % (people - 1), 4, 10, QChar(u'0'));
        changed = false;
        raw.say(QJsonObject{{"type", "peer-muted"}, {"peerId", id}, {"muted", r % 2 == 0}});
        if (!QTest::qWaitFor([&] { return changed; }, 10000)) {
            std::printf("%d people: a change never arrived\n", people);
            break;
        }
        painted.paints = 0;
        settle();
        ms.append(clock.nsecsElapsed() / 1e6);
        paints.append(painted.paints);
        QTest::qWait(20);  // the next change comes later, as meters do
    }
    qApp->removeEventFilter(&painted);
    voice->onStateChanged = inner;
    if (ms.isEmpty()) return;
    std::sort(ms.begin(), ms.end());
    std::sort(paints.begin(), paints.end());
    std::printf(
        "%3d people: a change repainted in median %.2f ms, max %.2f over %lld changes "
        "(target < 16 ms); widgets painted per change: median %d\n",
        people, ms.at(ms.size() / 2), ms.last(), static_cast<long long>(ms.size()), paints.at(paints.size() / 2));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const int rounds =
        qEnvironmentVariableIntValue("VOICE_ROOM_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VOICE_ROOM_ROUNDS") : 40;
    QList<int> sizes;
    for (const QString& n : qEnvironmentVariable("VOICE_ROOM_SIZES", QStringLiteral("10,200")).split(u','))
        if (n.toInt() > 1) sizes.append(n.toInt());
    for (int people : sizes) runRoom(people, rounds);
    return 0;
}
