#pragma once
// The web picture grabber's links to the main window: its host (the web images folder of the
// preferences record, the viewable extensions, the thumbnail row of a saved picture, the preferences'
// Web page, the help, the toolbar images), its progress window, and the shell's items "Web" and
// Tools, Web, "Download Images" that show it.
class TfrmHTTPImages;
class TfrmMain;
class TfrmWebImagesProgress;

void ConnectWebGrabber(TfrmMain& Main, TfrmHTTPImages& Grabber, TfrmWebImagesProgress* Progress);
