// A page built in one theme and shown in another (the theme follows the community, so choosing
// another community in the top bar changes it under the open page) must look as the same page
// built in the new theme. A colour kept from the old theme need not read badly: a cyan chip on a
// white card, a near-black strip in a light theme, a score's accent taken once at build. Every
// page of the program (dev_pages.h) and the dialogs here is pictured after one switch, light to
// dark or dark to light by turns, its texts measured on what they lie on, and then built again in
// the new theme, measured too, and compared with that picture widget by widget.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>

#include "base/zone.h"
#include "dev_pages.h"
#include "dev_shell.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_shell.h"
#include "screens/desktop/room_detail_pane.h"
#include "screens/login/about_screen.h"
#include "screens/login/login_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "screens/voice/voice_room_dialogs.h"
#include "screens/voice/voice_room_screen.h"
#include "services/live_push.h"
#include "services/voice/memory_media_engine.h"
#include "shell_fixture.h"
#include "state/auth_provider.h"
#include "state/live_board.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/pfx_text.h"

namespace {

// The widgets whose pixels in `after` (the window with a page built in one theme and shown in
// another) differ from `fresh` (the same page built in the theme it is shown in) within `area`,
// each the deepest widget at those pixels, as "Class name "text": n px". Widgets named in `moving`
// show what moves with the clock (a lifetime counting down, a toast going): where they lie is left
// out, also under a dialog's scrim.
QStringList keptColours(QWidget* root, const QImage& after, const QImage& fresh, const QRect& area,
                        const QStringList& moving = {}) {
    const QImage a = after.convertToFormat(QImage::Format_RGB32);
    const QImage b = fresh.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return {QStringLiteral("the pictures differ in size")};
    const double dpr = after.devicePixelRatio();
    QHash<QWidget*, int> counts;
    QRegion still(area);
    for (const QString& name : moving)
        for (const QWidget* w : root->findChildren<QWidget*>(name))
            if (w->isVisibleTo(root)) still -= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
    const QRect px = QRect(area.topLeft() * dpr, area.size() * dpr).intersected(a.rect());
    for (int y = px.top(); y <= px.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = px.left(); x <= px.right(); ++x) {
            const int d = std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
                          std::abs(qBlue(la[x]) - qBlue(lb[x]));
            const QPoint at(int(x / dpr), int(y / dpr));
            if (d <= 24 || !still.contains(at)) continue;
            QWidget* w = root->childAt(at);
            ++counts[w ? w : root];
        }
    }
    QStringList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A text cursor blinks, anti-aliasing moves a little: a few pixels are no colour kept.
        if (it.value() < 40 * dpr * dpr) continue;
        out << QStringLiteral("%1 %2 \"%3\": %4 px")
                   .arg(QLatin1String(it.key()->metaObject()->className()), it.key()->objectName(),
                        shownText(it.key()).left(20))
                   .arg(it.value());
    }
    out.sort();
    return out;
}

}  // namespace

class TestThemeRebuilt : public QObject {
    Q_OBJECT

    DevShell* app_ = nullptr;
    ShellFixture* f_ = nullptr;
    DesktopShell* shell_ = nullptr;

    void settle() { app_->settle(); }

    // One page as the user opens it: `open` shows it in the theme in use and waits for its
    // content, `close` takes it away again. It is compared within `area` (the panes' area when
    // none: the top and status bars show a count-down) of `view`, a dialog of its own, else the
    // window.
    struct Page {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        std::function<QRect()> area = {};
        std::function<QWidget*()> view = {};
        bool names = false;
    };

    QList<Page> pages() {
        Navigator* tools = shell_->toolsNavigator();
        // A page of the tools pane: made, pushed, and ready once `ready` holds.
        auto tool = [this]<typename P>(const char* name, std::function<void(P*)> ready) {
            return Page{name, [this, ready] { ready(app_->openTool(new P)); }, [this] { app_->closeTools(); }};
        };
        QList<Page> out;
        // A room's details, chosen again after the switch so that they are built anew. Only the
        // pane is compared: the tables show running times.
        out.append({"dashboard-detail",
                    [this] {
                        shell_->setNav(0);
                        auto* dash = qobject_cast<DashboardScreen*>(shell_->pane(0));
                        QVERIFY(dash);
                        QAbstractItemModel* rooms = dash->roomTable()->model();
                        QTRY_VERIFY_WITH_TIMEOUT(rooms->rowCount() > 0, 10000);
                        // The tournament matches under way come with a later poll: both pictures show them.
                        QTRY_VERIFY_WITH_TIMEOUT(!f_->scope->liveBoard().matches().isEmpty(), 20000);
                        dash->selectRow(rooms->index(0, 0).data(DashboardScreen::RowKeyRole).toString());
                        QTRY_VERIFY_WITH_TIMEOUT(!dash->detailPane()->members().isEmpty(), 10000);
                        QTRY_VERIFY_WITH_TIMEOUT(dash->detailPane()->matchCardCount() > 0, 10000);
                    },
                    [this] { qobject_cast<DashboardScreen*>(shell_->pane(0))->closeDetail(); },
                    [this] {
                        QWidget* pane = qobject_cast<DashboardScreen*>(shell_->pane(0))->detailPane();
                        return QRect(pane->mapTo(pane->window(), QPoint(0, 0)), pane->size());
                    }});
        // The voice room: its lobby under the nickname sheet, a joined room and its dialogs, the
        // list of rooms of a community without a lobby and the page of one without rooms.
        auto leaveVoice = [this] {
            app_->closeTools();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(200);  // the server hears of the leave before the room is opened again
        };
        using Dialog = std::function<void(VoiceRoomScreen*)>;
        const std::pair<const char*, Dialog> dialogs[] = {
            {"voice-rename", [](VoiceRoomScreen* room) { room->showRenameModal(); }},
            {"voice-ban",
             [](VoiceRoomScreen* room) { room->showBanModal(QStringLiteral("peer-2"), QStringLiteral("乙")); }},
            {"voice-delete", [](VoiceRoomScreen* room) { room->deleteRoom(); }},
        };
        for (const auto& [name, show] : dialogs)
            out.append({name,
                        [this, show] {
                            VoiceRoomScreen* room = app_->joinVoiceRoom();
                            QVERIFY(room->joined());
                            show(room);
                            QVERIFY(room->dialog());
                        },
                        leaveVoice});
        out.append({"voice-empty",
                    [this] {
                        auto* page = app_->openTool(
                            new VoiceRoomScreen(QStringLiteral("no-such-community"), std::nullopt, false));
                        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                        QCOMPARE(page->view(), VoiceRoomScreen::View::Lobby);
                    },
                    leaveVoice});
        out.append({"voice-rooms",
                    [this] {
                        // Every community of the server has a lobby, which the page opens at once:
                        // the list of rooms shows where there is none.
                        f_->server.reply("GET", "/api/voice-room/list",
                                         FakeReply::ok(QJsonArray{
                                             QJsonObject{{"roomKey", "1:r1"},
                                                         {"roomName", "天梯开黑"},
                                                         {"occupantCount", 2},
                                                         {"peers", QJsonArray{QJsonObject{{"nickname", "Aurora"}},
                                                                              QJsonObject{{"nickname", "风行者"}}}}},
                                             QJsonObject{{"roomKey", "1:r2"}, {"roomName", "新手房"}}}));
                        auto* page = app_->openTool(
                            new VoiceRoomScreen(QString::fromLatin1(DevFixtures::kDefaultSlug), std::nullopt, false));
                        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), 10000);
                        QCOMPARE(page->view(), VoiceRoomScreen::View::Lobby);
                        QVERIFY(page->findChild<QWidget*>(QStringLiteral("roomCard")));
                    },
                    leaveVoice});
        // One's own team in a tournament's detail.
        out.append(tool.operator()<TournamentListScreen>("tournament-team", [tools](TournamentListScreen* list) {
            QTRY_VERIFY_WITH_TIMEOUT(!list->loading() && !list->tournaments().isEmpty(), 10000);
            auto* detail = new TournamentDetailScreen(list->tournaments().first().id);
            tools->push(detail);
            QTRY_VERIFY_WITH_TIMEOUT(!detail->loading(), 10000);
            QVERIFY(detail->searchField());
            detail->searchField()->setText(QStringLiteral("2"));  // a team's own card and schedule
        }));
        // Every page of the program, as the other page tests walk them.
        for (const QList<DevPage>& list : {devPages(*app_), devOtherPages(*app_)})
            for (const DevPage& page : list) {
                const bool voice = QByteArray(page.name).startsWith("voice");
                out.append(
                    {page.name, page.open, voice ? std::function<void()>(leaveVoice) : page.close, {}, {}, page.names});
            }
        // The dialogs of the settings, windows of their own.
        auto dialogNamed = [](const char* name) {
            return [name] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->objectName() == QLatin1String(name)) return w;
                return static_cast<QWidget*>(nullptr);
            };
        };
        auto serverDialog = dialogNamed("serverDialog");
        out.append({"settings-server-dialog",
                    [this, serverDialog] {
                        shell_->setNav(3);
                        auto* settings = qobject_cast<DesktopSettingsScreen*>(shell_->pane(3));
                        settings->setSection(3);
                        auto* edit = settings->findChild<QAbstractButton*>(QStringLiteral("editServerButton"));
                        QVERIFY(edit);
                        edit->click();
                        QTRY_VERIFY_WITH_TIMEOUT(serverDialog(), 10000);
                    },
                    [serverDialog] {
                        if (auto* d = qobject_cast<QDialog*>(serverDialog())) d->reject();
                        QTRY_VERIFY(!serverDialog());
                    },
                    {},
                    serverDialog});
        // After every page that needs the administrator: it logs out, to be asked for a login.
        auto loginDialog = dialogNamed("loginDialog");
        out.append({"login",
                    [this, loginDialog] {
                        shell_->setNav(3);
                        awaitTask(f_->scope->auth().logout());
                        zone::launch(showLoginDialog(shell_->pane(3)));
                        QTRY_VERIFY_WITH_TIMEOUT(loginDialog(), 10000);
                        auto* panel = loginDialog()->findChild<LoginScreen*>();
                        QVERIFY(panel);
                        QTRY_VERIFY_WITH_TIMEOUT(panel->rememberKnown(), 10000);
                    },
                    [loginDialog] {
                        if (auto* d = qobject_cast<QDialog*>(loginDialog())) d->reject();
                        QTRY_VERIFY(!loginDialog());
                    },
                    {},
                    loginDialog});
        return out;
    }

private slots:
    void initTestCase() {
        Kit::installFonts();
        // Every animation at its first frame, so that both pictures of a page catch a glowing
        // name at the same moment.
        PfxTicker::setManualClock(0);
    }

    // Built in a light theme and shown in a dark one, or the other way round, by turns: a colour
    // kept from either shows in the other.
    void lookAsBuiltInTheNewTheme();
};

void TestThemeRebuilt::lookAsBuiltInTheNewTheme() {
    constexpr int kLight = 22, kDark = 2;
    DevShell app(QSize(1280, 860), [](ShellFixture&) { Kit::applyTheme(themeById(kLight)); });
    if (QTest::currentTestFailed()) return;
    app_ = &app;
    f_ = &app.f;
    shell_ = app.shell;
    QWidget& window = app.window;
    DesktopShell* shell = app.shell;
    app.openTheDefaultCommunityAsAdmin();

    const QWidget* panes = shell->pane(0)->parentWidget();
    const QRect paneArea(panes->mapTo(&window, QPoint(0, 0)), panes->size());
    // Text reads at 4.5:1, large text at 3:1, less what rounding to 8 bits a channel takes.
    const auto faint = [](const char* page, const char* how, QWidget* view, const QImage& picture) {
        const QByteArray where = QByteArray(page) + " (" + how + ")";
        return faintLines(where.constData(), "text", faintTexts(view, picture, 4.4, 2.95)) +
               faintLines(where.constData(), "name", faintNames(view, picture));
    };
    // What moves with the clock or the next poll: a lifetime counting down, a toast going, the
    // dashboard's tables of rooms and games with their running times and the time of the poll,
    // and the start of a game, which the development server writes as a time before its now.
    const QStringList kMoving{QStringLiteral("ttlBadge"),  QStringLiteral("kitToast"),  QStringLiteral("roomTable"),
                              QStringLiteral("gameTable"), QStringLiteral("updatedAt"), QStringLiteral("started")};
    QStringList faults;
    const QList<Page> all = pages();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Page& page = all.at(i);
        const int from = i % 2 ? kDark : kLight, to = i % 2 ? kLight : kDark;
        Kit::applyTheme(themeById(from));
        page.open();
        if (QTest::currentTestFailed()) return;
        settle();
        // Scrolled once the page has taken its size, the same way in both pictures.
        if (page.names) scrollToNames(&window), settle();
        Kit::applyTheme(themeById(to));
        settle();
        QWidget* shown = page.view ? page.view() : &window;
        const QRect area = page.area ? page.area() : shown == &window ? paneArea : shown->rect();
        const QImage picture = shown->grab().toImage();
        faults << faint(page.name, "switched", shown, picture);
        page.close();
        if (QTest::currentTestFailed()) return;
        // The same page built in the theme it was just shown in.
        page.open();
        if (QTest::currentTestFailed()) return;
        settle();
        if (page.names) scrollToNames(&window), settle();
        QWidget* again = page.view ? page.view() : &window;
        const QImage fresh = again->grab().toImage();
        faults << faint(page.name, "built", again, fresh);
        for (const QString& kept : keptColours(again, picture, fresh, area, kMoving))
            faults << QStringLiteral("%1: %2 unlike when built in the new theme").arg(QLatin1String(page.name), kept);
        page.close();
        if (QTest::currentTestFailed()) return;
    }

    app_ = nullptr;
    f_ = nullptr;
    shell_ = nullptr;
    DevShell::report(faults, QStringLiteral("parts of pages keep the old theme or do not read in the new one"));
}

VELKARO_PAGE_WALK_MAIN(TestThemeRebuilt)

#include "tst_theme_rebuilt.moc"
