#pragma once
// The picture commands' links to the main window: Save As (toolbar, File menu "Save" and "Save
// As...", the viewer popup's "Save File as..."), Print, Print Preview and Print Setup, and the
// external editor (toolbar "Edit Image", menu "External Edit"), and the wallpaper's four commands in
// the Tools menu and the viewer's popup.
class TfrmMain;

void ConnectPictureEdit(TfrmMain& Main);
