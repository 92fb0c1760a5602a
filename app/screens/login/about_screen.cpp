/*
 * Builds a static page of cards: a gradient header, a description, a list of features and some
 * tips. The constructor stacks them in one column, puts that in a scroll area and sets it under an
 * app bar on a gradient scaffold. The helpers each build one kind of card or row, and take their
 * colours as theme lookups rather than fixed values where they should follow the theme. The page
 * has no state of its own and loads nothing.
 */
#include "screens/login/about_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/login/login_widgets.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

// The header card on the theme's button gradient.
class AboutHeaderCard : public QWidget {
public:
    explicit AboutHeaderCard(QWidget* parent) : QWidget(parent) {
        // The white texts are held to the gradient under them (black where it runs into cyan).
        Kit::markGradient(this, [] { return colors(); });
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 28, 24, 24);
        col->setSpacing(8);
        auto* icon = KitLabel::icon(QStringLiteral("castle"), 56, QColor(Qt::white), this);
        icon->setAlignment(Qt::AlignCenter);
        col->addWidget(icon);
        auto* name = new KitLabel(QStringLiteral("Velkaro"), 26, 700, QColor(Qt::white), this);
        name->setAlignment(Qt::AlignCenter);
        col->addWidget(name);
        auto* edition = new KitLabel(QStringLiteral("Android 客户端 v1.0"), 13, 400, QColor(255, 255, 255, 200), this);
        edition->setAlignment(Qt::AlignCenter);
        col->addWidget(edition);
    }

    // Both the marking for the white texts and the painting take their colours from here, so the
    // two cannot disagree. The list is never empty, which paintEvent() relies on when it sets the
    // stops.
    static QList<QColor> colors() {
        QList<QColor> c = Kit::colors().buttonGradient;
        if (c.isEmpty()) c = {Kit::argb(0xFF7E57C2), Kit::argb(0xFF42A5F5)};
        return c;
    }

protected:
    bool event(QEvent* e) override {
        // The gradient is read from the theme while painting, so a restyle needs only a repaint.
        if (Kit::isRestyleEvent(e)) update();
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // The this-> is needed: the new local is already in scope in its own initializer and would
        // hide the method.
        const QList<QColor> colors = this->colors();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        // Spreads the colours evenly from corner to corner: three of them sit at 0, 0.5 and 1. A
        // single colour is put at 0 by hand, since the formula would divide 0 by 0.
        for (qsizetype i = 0; i < colors.size(); ++i)
            g.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
        // Without a pen no outline is drawn around the rounded shape.
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 20, 20);
    }
};

// A feature row: its icon on a faint round of the primary colour, the title over the subtitle.
QWidget* aboutFeature(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(14);
    auto* round = new AppCard(
        nullptr,
        AppCardOptions{
            QMargins(8, 8, 8, 8), 20, KitColor([] { return Kit::withOpacity(Kit::colors().primary, 0.15); }), {}, {}},
        row);
    // A square of 40 with the corner radius of 20 given above makes a full circle.
    round->setFixedSize(40, 40);
    auto* glyph = KitLabel::icon(icon, 22, Kit::themed(&ThemeGradientExt::primary), round);
    glyph->setAlignment(Qt::AlignCenter);
    // Replaces the margins of 8 from the options, which would leave 40 - 16 = 24 pixels for a
    // glyph of size 22; now it is centred in the whole circle.
    round->contentLayout()->setContentsMargins(0, 0, 0, 0);
    round->contentLayout()->addWidget(glyph);
    h->addWidget(round);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new KitLabel(title, 15, 700, Kit::themed(&ThemeGradientExt::text), row));
    texts->addWidget(new KitLabel(subtitle, 12, 400, Kit::themed(&ThemeGradientExt::subText), row));
    h->addLayout(texts, 1);
    return row;
}

// Gives each entry of lines a wrapping label of its own, so the column's spacing separates them
// and long texts don't widen the page.
AppCard* aboutTextCard(const QString& title, const QStringList& lines, QWidget* parent) {
    auto* card = new AppCard(nullptr, {}, parent);
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(8);
    col->addWidget(new KitLabel(title, 16, 700, Kit::themed(&ThemeGradientExt::text), card));
    for (const QString& line : lines) {
        auto* l = new KitLabel(line, 13, 400, Kit::themed(&ThemeGradientExt::subText), card);
        l->setWordWrap(true);
        col->addWidget(l);
    }
    return card;
}

}  // namespace

AboutScreen::AboutScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutScreen"));
    auto* column = new QWidget;
    // The column, the scroll area and its viewport all have to leave their background unpainted;
    // one opaque layer would cover the scaffold's gradient.
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 12, 20, 28);
    col->setSpacing(16);
    col->addWidget(new AboutHeaderCard(column));
    col->addWidget(aboutTextCard(
        QStringLiteral("什么是Velkaro？"),
        {QStringLiteral(
            "专为《Skarn2：决定版》联机群打造的智能分组与工具平台。自动抓取房间玩家数据，一键生成实力平衡的队伍，"
            "并提供排行榜、胜率查询、录像深度分析等功能。")},
        column));
    col->addWidget(new SectionTitle(QStringLiteral("核心功能"), QStringLiteral("star"), column));

    auto* features = new AppCard(nullptr, {}, column);
    struct Feature {
        const char* icon;
        QString title;
        QString subtitle;
    };
    // Shown in this order. The icon names are plain ASCII, which is why fromLatin1() is enough for
    // them below.
    const QList<Feature> list = {
        {"rocket_launch", QStringLiteral("一键智能分组"), QStringLiteral("搜索房间自动平衡两队")},
        {"build", QStringLiteral("手动分组"), QStringLiteral("自由编辑玩家与分数")},
        {"notifications_active", QStringLiteral("房间订阅提醒"), QStringLiteral("订阅群体，开局自动提醒")},
        {"leaderboard", QStringLiteral("排行榜"), QStringLiteral("社区胜率 + 官方 ELO")},
        {"movie", QStringLiteral("录像分析"), QStringLiteral("APM/经济/军事深度数据")},
        {"palette", QStringLiteral("54 款主题"), QStringLiteral("随时切换不疲劳")},
    };
    for (const Feature& f : list)
        features->contentLayout()->addWidget(aboutFeature(QString::fromLatin1(f.icon), f.title, f.subtitle, features));
    col->addWidget(features);

    col->addWidget(aboutTextCard(QStringLiteral("使用提示"),
                                 {QStringLiteral("1. 首次使用请在大厅选择你的群体"),
                                  QStringLiteral("2. 订阅房间后保持 App 在后台运行可收到开局提醒"),
                                  QStringLiteral("3. 在「我的 → 服务器」可切换服务器地址"),
                                  QStringLiteral("4. 提醒功能依赖系统通知权限，请在设置中允许")},
                                 column));
    // The scroll area stretches the column to at least its own height; this takes up the surplus
    // and keeps the cards at the top at their natural height.
    col->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    setScrollContent(scroll, column);

    auto* page = new GradientScaffold(new KitAppBar(QStringLiteral("关于工具")), scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
}
