// The development server: the fake community server with fixture data, so the app can be tried
// without the public server. Prints its address on the first line of standard output.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include "dev_fixtures.h"
#include "fake_server.h"

// Parses the options, fills the server with fixtures and then listens, so that the routes are
// there before the first client can connect.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port on 127.0.0.1 (0 = any free port)."), QStringLiteral("port"),
                                  QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption addressOption(QStringLiteral("address"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1; 0.0.0.0 for every one)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOption(addressOption);
    QCommandLineOption updateOption(QStringLiteral("offer-update"),
                                    QStringLiteral("Offer an update to every update check (the update demo)."));
    parser.addOption(updateOption);
    // Prints help or an error and ends the process itself for --help or an unknown option.
    parser.process(app);

    // Declared before the fixtures, which are built on it, so it is destroyed after them.
    FakeServer server;
    DevFixtures fixtures(server);
    fixtures.setOffersUpdate(parser.isSet(updateOption));
    const QHostAddress address(parser.value(addressOption));
    // Only literal IP addresses are parsed; a host name is not resolved and ends up here.
    if (address.isNull()) {
        QTextStream(stderr) << "not an address: " << parser.value(addressOption) << "\n";
        return 1;
    }
    if (!server.listen(static_cast<quint16>(parser.value(portOption).toUInt()), address)) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    // The port is known only after listening when 0 was asked for. Qt::endl flushes, so a program
    // reading the pipe gets the address before the event loop starts.
    QTextStream(stdout) << server.baseUrl() << Qt::endl;
    return QCoreApplication::exec();
}
