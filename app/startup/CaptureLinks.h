#pragma once
// The screen capture's links to the main window: its page, toolbar and tabs (the window's side of
// ICaptureHost), the three items of Tools, Screen Capture, the window's show step reading the
// picker frame's state, Esc of the thumbnail list and Exit ending the picker.
class TCaptureTabs;
class TfrmCaptureInstructions;
class TfrmMain;
class TfrmScreenCapture;

TCaptureTabs* ConnectScreenCapture(TfrmMain& Main, TfrmScreenCapture& Frame, TfrmCaptureInstructions& Instructions);
