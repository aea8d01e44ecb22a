#pragma once
// The preferences record: one global, zero-initialised, used on the user-interface thread only.
// The registry branch it is loaded from and saved to is described by PreferencesSchema. It is the
// one truth of these values: loading and saving read and write it, the preferences dialog shows it
// and writes its controls' changes through to it, and every other window reads and changes it here.
#include <QString>

#include <cstdint>
#include <functional>

struct TPivoraOptions {
    QString Version;
    QString FullVersion;
    QString ServerName;
    int32_t ServerPort = 0;
    QString ServerUser;
    QString ServerPassword;     // clear in memory only; never logged or shown
    bool AuthRequired = false;
    QString FullName;
    QString EmailAddress;
    QString ReplyTo;
    QString Organization;
    bool HotTrack = false;
    bool HorizGrid = false;
    bool VertGrid = false;
    bool Filename = false;
    bool Size = true;
    bool ImageProp = true;
    bool FileType = true;
    bool ModDate = false;
    bool AccessDate = false;
    bool CreateDate = false;
    bool Attributes = false;
    bool Path = false;
    bool DOSName = false;
    int32_t FileSizeFormat = 0;   // 0 Explorer style, 1 actual bytes, 2 disk usage
    int32_t DeleteFiles = 0;      // 0 to the trash, 1 permanently
    int32_t Hints = 0;            // 0 none, 1 fade, 2 slide
    QString ThumbPos;             // "LEFT", "TOP", "RIGHT" or "BOTTOM"
    bool IconSize = false;
    QString DefaultCD;
    bool Scale = false;
    QString Editor;
    int32_t UseBuiltin = 0;       // 0 the system's editor, 1 Editor
    int32_t DisplayBack = 0;      // colour 0x00BBGGRR or a system colour
    bool FirstStart = false;
    bool AskDownload = false;
    QString WebImagesFolder;
    int32_t FileListType = 0;     // 0 icons, 1 small icons, 2 list, 3 details, 4 thumbnails

    // The preferences dialog's other values, as its controls show them (an index of -1: none chosen).
    int32_t OutgoingAuthenticationType = 0;
    int32_t ThumbHighlight = 0;   // 0 none, 1 single colour, 2 multiple colours
    int32_t ThumbStorage = 0;     // 0 a cache in each folder, 1 one central folder
    bool ThumbAspect = false;     // "Maintain Square"
    bool ThumbSaveToDisk = false;
    bool ThumbLoadFromDisk = false;
    int32_t ThumbCompression = 0; // 0..100
    QString ThumbFolder;          // the central cache folder
    int32_t ThumbBorder = 0;      // 0..7, as ThumbListOptions::border
    QString NewsPartsFolder;
    QString NewsAttachmentsFolder;
    int32_t NewsDownloadType = 0;
    bool ZipSFX = false;
    bool ZipDirs = false;
    bool ZipTime = false;
    bool ZipDOS = false;
    bool ZipVolume = false;
    bool ZipDate = false;
    QString ZipFilename;
};

extern TPivoraOptions PivoraOptions;

// A window that changed the record calls this, so the window showing the record's values (the
// preferences dialog, which sets OnPivoraOptionsChanged while it exists) shows them again.
extern std::function<void()> OnPivoraOptionsChanged;
void PivoraOptionsChanged();
