#pragma once
// The signals our programs treat their own way, and the programs they start, which get the actions a
// desktop session gives them.
//
// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose default action ends the program
// mid-save and without a word. Ignored, the write fails with EFBIG and takes its caller's error path
// ("File too large"). An ignored signal stays ignored across exec, so every program we start has
// SIGXFSZ and SIGPIPE (which the network code ignores) back at their default action.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QProcess;

namespace plat {

// First thing in each program's main.
void setUpProgramSignals();

// For a QProcess started with start(): the child's signals are reset before it runs the program.
void giveDefaultSignals(QProcess& process);
// The same, for a child process modifier that does more (async-signal-safe).
void resetSignalsInChild();

// Starts program (looked up in PATH when it has no slash) with the arguments, in its own session,
// stdin from /dev/null, in workingFolder when one is given, not waited for. The process id, or 0 when
// it could not be started.
qint64 startDetachedProgram(const QString& program, const QStringList& arguments,
                            const QString& workingFolder = {});

} // namespace plat
