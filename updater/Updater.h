#pragma once
// The updater: started by the main program once it has checked a downloaded update and written this
// program from it. It asks the running copy to close, waits until it has ended, unpacks the rest of
// the archive over the installation folder and starts the main program again. No window, no
// arguments, no log, no message.
#include "platform/instance/InstanceLock.h"

#include <QString>
#include <QStringList>

#include <chrono>

// Whether Name equals one of List's strings, ignoring case (whole strings).
bool IsInList(const QString& Name, const QStringList& List);

// The programs this user runs, as the full paths of their files.
QStringList RunningProgramsOfThisUser();

// Asks the running copy to close and waits, checking every second, until it has ended: the instance
// lock is then free and Lock holds it, or, where no lock can be had, no process of this user runs
// "<install>/pivora". False when it still runs after Limit.
bool WaitForMainProgramToClose(const QString& InstallPath, plat::InstanceLock& Lock, std::chrono::milliseconds Limit);

// Unpacks every file of the checked archive but the updater itself. 0 when it was installed, -1 when
// the archive was refused or holds nothing else, 1 when unpacking failed (nothing was replaced).
int ExtractUpdate(const QString& InstallPath);

// The whole run; the program's exit status.
int RunUpdater();
