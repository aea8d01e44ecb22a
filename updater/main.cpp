// update: installs the update archive that the main program downloaded and checked.
#include "updater/Updater.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunUpdater();
}
