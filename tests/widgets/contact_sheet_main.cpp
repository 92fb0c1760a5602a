// Renders every theme (the page kit on its background) and every name effect (several frames
// each) to PNG files, so the look can be checked by eye. Usage: contact_sheet <output folder>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/toast.h"

namespace {

// One pass over the event queue can post further layout and paint events, so three passes run
// before a widget is grabbed.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Builds one sample page that puts the kit's widgets side by side: title, card, buttons, empty
// state, error view and a nested page. The theme must already be applied, since `def` only
// supplies the name, emoji and a few colours here. The caller owns the returned widget.
QWidget* themePanel(const AppThemeDef& def) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(8);
    col->addWidget(
        new SectionTitle(QStringLiteral("分组结果 · %1 %2").arg(def.emoji, def.name), QStringLiteral("emoji_events")));

    // The card starts without a child widget; the column built below goes in through its content
    // layout once it is complete.
    auto* card = new AppCard(nullptr, AppCardOptions{});
    auto* inner = new QVBoxLayout;
    inner->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->addWidget(new NameAvatar(QStringLiteral(" alice"), 36));
    auto* name = new PfxName(
        QStringLiteral("Alice"),
        PlayerFx{QStringLiteral("gold"), false, true, false, QStringLiteral("MVP"), QStringLiteral("#FFD700")},
        PfxStyle{13, 700, def.text, std::nullopt, 0});
    row->addWidget(name, 1);
    row->addWidget(new StatusBadge(QStringLiteral("招募中"), Kit::argb(0xFF22C55E)));
    row->addWidget(new StatusBadge(QStringLiteral("对局中"), Kit::argb(0xFFEF4444)));
    inner->addLayout(row);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("输入房间名"));
    inner->addWidget(edit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new GradientButton(QStringLiteral("开始分组"), QStringLiteral("play_arrow"), [] {}));
    buttons->addWidget(new QPushButton(QStringLiteral("普通按钮")));
    buttons->addWidget(
        new KitButton(KitButton::Variant::Outlined, QStringLiteral("选择账号"), QStringLiteral("person")));
    buttons->addWidget(new KitButton(KitButton::Variant::Text, QStringLiteral("清除")));
    buttons->addStretch(1);
    inner->addLayout(buttons);
    card->contentLayout()->addLayout(inner);
    col->addWidget(card);

    auto* wide = new GradientButton(QStringLiteral("复制结果"), QStringLiteral("content_copy"), {}, true);
    col->addWidget(wide);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(12);
    lower->addWidget(
        new EmptyState(QStringLiteral("输入房间名后点击「开始分组」\n系统将自动抓取房间玩家并生成平衡队伍"),
                       QStringLiteral("rocket_launch")));
    auto* adaptiveBody = new QWidget;
    auto* ab = new QVBoxLayout(adaptiveBody);
    ab->setContentsMargins(14, 10, 14, 10);
    ab->addWidget(new DesktopSectionTitle(QStringLiteral("统计工具")));
    ab->addWidget(new ErrorView(QStringLiteral("请求失败"), [] {}));
    auto* adaptive = new AdaptivePageScaffold(QStringLiteral("一键智能分组"), adaptiveBody,
                                              {new StatusBadge(QStringLiteral("在线"), def.primary)});
    lower->addWidget(adaptive);
    // The stretch of 1 gives this row the height left over by the title, the card and the wide
    // button.
    col->addLayout(lower, 1);

    return new GradientScaffold(new KitAppBar(QStringLiteral("关于工具")), body);
}

// Writes one PNG per theme. Each round applies the theme before it builds a fresh panel, so no
// widget carries over from the theme before.
void renderThemes(const QString& dir) {
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(dir);
    for (const AppThemeDef& def : appThemes()) {
        Kit::applyTheme(def);
        QWidget* panel = themePanel(def);
        panel->resize(900, 620);
        panel->show();
        settle();
        // The toast goes up after the panel has settled, and the second settle lets it appear in
        // the picture as well.
        toast(panel, QStringLiteral("已复制分组结果"));
        settle();
        // The id is padded to two digits so that the files sort in order: id 2 gives theme_02.png.
        panel->grab().save(QStringLiteral("%1/theme_%2.png").arg(dir).arg(def.id, 2, 10, QLatin1Char('0')));
        delete panel;
    }
}

// One row of the effects sheet. The label is drawn beside the row and also becomes a file name, so
// labels must stay distinct after `renderEffects` replaces spaces and plus signs. An empty `fx`
// means a name without any effect data, which differs from the effect "none".
struct Sample {
    QString label;
    std::optional<PlayerFx> fx;
};

// Lists each built-in effect plain, then the special cases. As the blink, bold and marquee rows
// show, the three flags of PlayerFx stand in that order, followed by the badge text and its
// colour.
QList<Sample> samples() {
    QList<Sample> out;
    for (const QString& id : PlayerFx::builtInIds()) out.append({id, PlayerFx{id, false, false, false, {}, {}}});
    out.append({QStringLiteral("no fx"), std::nullopt});
    // The badge colour is given here without a hash, while the theme panel passes one with it, so
    // both spellings get drawn.
    out.append({QStringLiteral("none+badge"), PlayerFx{QStringLiteral("none"), false, true, false,
                                                       QStringLiteral("管理"), QStringLiteral("1E3A8A")}});
    // A colour stands where the other samples have an effect id, with blink and marquee on
    // together.
    out.append({QStringLiteral("web-only"), PlayerFx{QStringLiteral("#ff00aa"), true, false, true, {}, {}}});
    out.append({QStringLiteral("gold bold"), PlayerFx{QStringLiteral("gold"), false, true, false, {}, {}}});
    out.append({QStringLiteral("fire blink"), PlayerFx{QStringLiteral("fire"), true, false, false, {}, {}}});
    out.append({QStringLiteral("ice marquee"), PlayerFx{QStringLiteral("ice"), false, false, true, {}, {}}});
    return out;
}

// One row per effect: its id, then the name at several moments, with particles on.
void renderEffects(const QString& dir) {
    QDir().mkpath(dir);
    Kit::applyTheme(themeById(2));
    // Moments in milliseconds at which each effect is painted, one column each. Another entry
    // widens the sheet by one cell.
    const QList<qint64> times = {0, 120, 300, 480, 700, 1100, 1600, 2400};
    const QList<Sample> list = samples();
    const int labelW = 110, cellW = 190, rowH = 96;
    // Eight moments make the sheet 110 + 8 * 190 = 1630 pixels wide; its height is 96 pixels per
    // sample.
    QImage sheet(labelW + cellW * static_cast<int>(times.size()), rowH * static_cast<int>(list.size()),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor::fromRgba(0xFF1B1F27));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (qsizetype r = 0; r < list.size(); ++r) {
        const Sample& s = list.at(r);
        const int y = static_cast<int>(r) * rowH;
        p.fillRect(QRect(0, y, sheet.width(), rowH),
                   r % 2 ? QColor::fromRgba(0xFF1F2430) : QColor::fromRgba(0xFF191C24));
        // Set again for every row, because the time captions of the first row change both the pen
        // and the font.
        p.setPen(QColor::fromRgba(0xFFCBD5E1));
        p.setFont(Kit::font(12));
        p.drawText(QRect(8, y, labelW - 8, rowH), Qt::AlignVCenter, s.label);
        PfxText text(QStringLiteral("暗夜玩家Skarn"), s.fx, PfxStyle{16, 700, QColor(Qt::white), std::nullopt, 0}, 1,
                     PfxOverflow::Ellipsis, true);
        // The text is never shown or put in a layout, so it gets its size by hand; the centring
        // below depends on it.
        text.resize(text.sizeHint());
        for (qsizetype c = 0; c < times.size(); ++c) {
            const QRect cell(labelW + static_cast<int>(c) * cellW, y, cellW, rowH);
            p.save();
            // The clip keeps long names and particles out of the neighbouring cells. The restore
            // after painting lifts it again, along with any painter state the frame changed.
            p.setClipRect(cell);
            // Centres the text in its cell: a text 150 wide starts (190 - 150) / 2 = 20 pixels
            // from the cell's left edge.
            const QPointF origin(cell.left() + (cellW - text.width()) / 2.0, cell.center().y() - text.height() / 2.0);
            text.paintFrame(p, origin, times.at(c));
            p.restore();
            // Only the first row carries the times, drawn after its frame so that they lie on top
            // of it.
            if (r == 0) {
                p.setPen(QColor::fromRgba(0x80FFFFFF));
                p.setFont(Kit::font(10));
                p.drawText(cell.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                           QStringLiteral("%1 ms").arg(times.at(c)));
            }
        }
    }
    // The painter must let go of the image before it is saved and copied.
    p.end();
    sheet.save(dir + QStringLiteral("/effects.png"));
    // Cuts each row out into a file of its own, so that one effect can be looked at alone.
    // "none+badge" becomes none_badge.png.
    for (qsizetype r = 0; r < list.size(); ++r) {
        QString file = list.at(r).label;
        file.replace(u' ', u'_').replace(u'+', u'_');
        sheet.copy(0, static_cast<int>(r) * rowH, sheet.width(), rowH).save(QStringLiteral("%1/%2.png").arg(dir, file));
    }

    // The name element of lists, laid out in a live window (overlays, badges, markers).
    auto* page = new GradientScaffold(new QWidget);
    auto* grid = new QGridLayout(page->body());
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Sample& s = list.at(i);
        AppCardOptions options;
        options.padding = QMargins(10, 8, 10, 8);
        auto* card = new AppCard(
            new PfxName(QStringLiteral("玩家 ") + s.label, s.fx, PfxStyle{13, 700, std::nullopt, std::nullopt, 0}),
            options);
        // Three cards to a row: sample 4 lands in row 1, column 1, counted from zero.
        grid->addWidget(card, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    page->resize(900, 760);
    page->show();
    settle();
    page->grab().save(dir + QStringLiteral("/names.png"));
    delete page;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    // Comes before any widget is built, so that the live pages do not depend on how long the run
    // takes.
    PfxTicker::setManualClock(0);
    renderThemes(out + QStringLiteral("/themes"));
    renderEffects(out + QStringLiteral("/effects"));
    return 0;
}
