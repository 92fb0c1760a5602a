#pragma once

#include <QObject>

class FakeServer;

// Fixture data of the development server (communities, players, rooms, live status, ...),
// answering the catalogue's endpoints with a small, believable community.
class DevFixtures : public QObject {
    Q_OBJECT
public:
    explicit DevFixtures(FakeServer& server);

private:
    FakeServer& server_;
};
