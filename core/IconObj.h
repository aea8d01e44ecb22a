#pragma once
// The reader of Windows icon files that feeds the Icons tab: the header words, the directory,
// one data block per entry and one picture ("icon handle") per entry.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

struct TIconDirEntry {
    uint8_t Width = 0;
    uint8_t Height = 0;
    uint8_t ColorCount = 0;
    uint8_t Reserved = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t BytesInRes = 0;   // size of the image data
    uint32_t ImageOffset = 0;  // from the start of the file
};

using TIconImages = QList<QByteArray>;
// One picture per entry; a null QImage stands for an image that could not be made.
using TIconHandles = QList<QImage>;

// TIconObj: one icon file (.ico) read into its entries and their pictures.
class TIconObj {
public:
    TIconObj() = default;
    ~TIconObj() { Clear(); }
    TIconObj(const TIconObj&) = delete;
    TIconObj& operator=(const TIconObj&) = delete;

    // Reads the file. Never reports: any failure stops the load and what was read stays.
    // Does not clear first; call Clear before loading another file.
    void LoadFromFile(const QString& FileName);
    void Clear();

    uint16_t Reserved = 0;
    uint16_t ResType = 0;
    uint16_t Count = 0;
    QList<TIconDirEntry> Entries;
    TIconImages Images;
    TIconHandles Handles;

    // A block is read with its entry's size, zero beyond the end of the file, up to this size;
    // a larger entry gets an empty block and a null picture. All blocks of one load together are
    // held to kMaxTotalBytes. Real icons stay far below both (a 256 x 256 32-bit image is 270 KB).
    static constexpr uint32_t kMaxBlockBytes = 16u << 20;
    static constexpr int64_t kMaxTotalBytes = int64_t(64) << 20;
};
