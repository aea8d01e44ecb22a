// update: installs the update archive that the main program downloaded and checked.
#include "updater/Updater.h"

#include "platform/shell/ProgramSignals.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    plat::setUpProgramSignals();
    QCoreApplication app(argc, argv);
    return RunUpdater();
}
