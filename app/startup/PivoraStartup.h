#pragma once
// The program's windows in their order of creation, and the links between windows that need more
// than one of them to exist: the main window's preference items open the preferences dialog, the
// dialog's viewer choice shows the picture again, closing saves through the dialog, and so on.
//
// The program's main() runs exactly these steps; whole-program tests run them too, so what they drive
// is the window a user gets.
#include "mainwindow/FormList.h"

#include <QStringList>

#include <vector>

// The twenty windows, the main window first.
std::vector<TFormFactory> PivoraFormTable();

// Creates every window in the table's order into Forms and links them. Arguments are the program's
// command line (the first after the program's name names a file or folder to show).
void CreatePivoraForms(TFormList& Forms, const QStringList& Arguments);
