/*
 * Checks which pane the desktop shell shows and how wide its content gets. The navigation tests
 * drive two shared globals, kDesktopNav and kToolsNav: goToVoiceRoom selects pane 2, then pushes a
 * room page if a navigator is attached. The width tests place a DesktopBody in a plain top-level
 * window and read the child's geometry after showing it.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "screens/desktop/desktop_nav.h"
#include "screens/voice/voice_room_screen.h"
#include "widgets/desktop_body.h"
#include "widgets/navigator.h"

class TestDesktopNav : public QObject {
    Q_OBJECT
private slots:
    // The pane value is global, so every test starts from 0 whatever ran before it.
    void init() { kDesktopNav.setValue(0); }

    void paneValueNotifiesChangesOnly() {
        QSignalSpy spy(&kDesktopNav, &IntNotifier::changed);
        kDesktopNav.setValue(1);
        kDesktopNav.setValue(1);
        kDesktopNav.setValue(7);
        // 0 to 1 and 1 to 7 notify; setting 1 again does not.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(kDesktopNav.value(), 7);
    }

    void voiceRoomWithoutToolsNavigator() {
        kToolsNav.attach(nullptr);
        goToVoiceRoom(QStringLiteral("alpha"));
        QCOMPARE(kDesktopNav.value(), 2);
    }

    void voiceRoomOpensOnTopOfTheToolsPane() {
        auto* nav = new Navigator;
        auto* home = new QLabel(QStringLiteral("home"));
        auto* tool = new QLabel(QStringLiteral("tool"));
        nav->setHome(home);
        nav->push(tool);
        kToolsNav.attach(nav);
        goToVoiceRoom(QStringLiteral("alpha"));
        QCOMPARE(kDesktopNav.value(), 2);
        // Home, tool and the new room page: the tool stays beneath the room.
        QCOMPARE(nav->count(), 3);
        QCOMPARE(nav->widget(1), tool);
        auto* page = qobject_cast<VoiceRoomScreen*>(nav->top());
        QVERIFY(page);
        QCOMPARE(page->communitySlug(), QStringLiteral("alpha"));
        QVERIFY(!page->roomKey());
        QVERIFY(!page->autoJoin());

        delete nav;  // the key lets go of a navigator that is gone
        QVERIFY(!kToolsNav.currentState());
        goToVoiceRoom(QStringLiteral("beta"));
    }

    void bodyWidth_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("childX");
        QTest::addColumn<int>("childWidth");
        QTest::newRow("narrower than the limit") << 700 << 0 << 700;
        QTest::newRow("exactly max + 48: full width") << 808 << 0 << 808;
        // 809 - 48 = 761 exceeds 760, so the child is capped and starts at (809 - 760) / 2 = 24,
        // rounded down.
        QTest::newRow("one more: centred") << 809 << 24 << 760;
        QTest::newRow("wide") << 1400 << 320 << 760;
    }
    void bodyWidth() {
        QFETCH(int, window);
        QFETCH(int, childX);
        QFETCH(int, childWidth);
        QWidget top;
        top.resize(window, 500);
        auto* child = new QWidget;
        auto* body = new DesktopBody(child, 760, &top);
        body->setGeometry(0, 0, window, 500);
        top.show();
        QCOMPARE(child->geometry(), QRect(childX, 0, childWidth, 500));
    }

    // The media width decides, not the body's own box: a narrow body in a wide window still
    // caps its child.
    void bodyFollowsTheWindow() {
        QWidget top;
        top.resize(700, 400);
        auto* child = new QWidget;
        auto* body = new DesktopBody(child, 300, &top);
        // The cap applies because 700 exceeds 300 + 48, leaving (340 - 300) / 2 = 20 on each side.
        // At a window width of 340 it no longer does.
        body->setGeometry(0, 0, 340, 400);
        top.show();
        QCOMPARE(child->geometry(), QRect(20, 0, 300, 400));
        top.resize(340, 400);  // the body keeps its size; only the window changed
        QCOMPARE(child->geometry(), QRect(0, 0, 340, 400));
    }
};

QTEST_MAIN(TestDesktopNav)
#include "tst_desktop_nav.moc"
