// The program the user starts: it hands every argument after the program name to the app.
#include <QStringList>

#include "entry.h"

int main(int argc, char** argv) {
    return runApp(argc, argv);
}
