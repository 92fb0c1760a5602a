#include "dev_fixtures.h"
#include "dev_util.h"

void DevFixtures::addLiveRoutes() {}
