// The floor of the toolkit: a bare Qt Widgets window of the app's size, for the start-up benchmark.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("BareWindow"));
    window.setGeometry(30, 30, 1180, 780);
    window.show();
    return QApplication::exec();
}
