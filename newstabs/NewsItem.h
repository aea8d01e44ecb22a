#pragma once
// One file queued in the upload status tab, with the subject it is posted under.
#include <QString>

#include <cstdint>

struct TNewsItem {
    QString FileName;               // the file's name as the folder shows it
    QString Subject;                // the post job appends the part marker
    QString FilePath;               // the full path: the key the tree finds the file by
    QString Status;                 // progress text ("2 of 5"), column "Section"
    int32_t ImageIndex = -1;        // the file's small icon in the main window's image list
    int32_t SelectedIndex = -1;     // the same, for the focused row
    uint8_t State = 2;              // 2 queued, 0 being posted, 1 transmitted
    uint8_t StateImage = 2;         // state icon: 2 queued, 3 after the first report
    uint8_t StateSelectedImage = 2; // on the focused row: 2 queued, 1 after the first report
};
