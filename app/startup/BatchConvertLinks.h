#pragma once
// Batch conversion's links to the main window: the Image menu's "Convert Multiple Images" opens the
// dialog on the thumbnail list's selection, with the shown folder as the output folder.
class TfrmMain;
class TfrmBatchConvert;

void ConnectBatchConvert(TfrmMain& Main, TfrmBatchConvert& Dialog);
