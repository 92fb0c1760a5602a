// The floor of the toolkit: a bare Qt Widgets window of the app's size, for the start-up
// benchmark. With --chinese it draws lines of Chinese text in the regular and the bold face, as
// every page of the app does: the memory benchmark compares the app with that window, since the
// CJK faces' pages are part of any program that shows Chinese.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("BareWindow"));
    window.setGeometry(30, 30, 1180, 780);
    if (app.arguments().contains(QStringLiteral("--chinese"))) {
        auto* column = new QVBoxLayout(&window);
        const QString lines[] = {QStringLiteral("实时在线 · 全部群体 · 募集中的房间与正在进行的对局"),
                                 QStringLiteral("天梯开黑 新人房 夜场 四对四来人 黎明内战 加场"),
                                 QStringLiteral("设置 工具 分组 排行榜 胜率 录像 赛事 语音房间 关于")};
        for (int bold = 0; bold < 2; ++bold) {
            for (const QString& line : lines) {
                auto* label = new QLabel(line, &window);
                QFont f(QStringLiteral("Noto Sans CJK SC"));
                f.setPixelSize(14 + 4 * bold);
                f.setBold(bold == 1);
                label->setFont(f);
                column->addWidget(label);
            }
        }
        column->addStretch();
    }
    window.show();
    return QApplication::exec();
}
