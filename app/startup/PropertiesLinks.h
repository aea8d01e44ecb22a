#pragma once
// The picture properties dialog's links to the main window: the viewer popup's "Properties" makes
// the dialog for the file the viewer shows, shows it modally and frees it.
class TfrmMain;

void ConnectProperties(TfrmMain& Main);
