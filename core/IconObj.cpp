/*
 * Reads an icon file into the object's header words, directory entries, raw image blocks and
 * decoded pictures. The whole directory is read first, then each new entry's block is read,
 * decoded and scaled in turn, so Images and Handles grow together. Any short read, bad header or
 * size limit ends the load early without a report, keeping what was appended so far.
 */
#include "core/IconObj.h"

#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"

#include <stdexcept>

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void TIconObj::LoadFromFile(const QString& FileName)
{
    try {
        plat::RegularFile file(FileName);
        if (!file.isOpen())
            return;
        uint8_t header[6];
        if (file.readAt(0, header, 6) != 6)
            return;
        Reserved = le16(header);
        ResType = le16(header + 2);
        Count = le16(header + 4);
        // The header words stay set even when this check fails.
        if (Reserved != 0 || ResType != 1 || Count == 0)
            throw std::runtime_error("Icon type unknown");  // not reported: the load just stops

        // Entries from an earlier load stay, so blocks are read only for those added now.
        const int firstNew = int(Entries.size());
        for (int i = 0; i < Count; ++i) {
            uint8_t e[16];
            if (file.readAt(6 + 16 * int64_t(i), e, 16) != 16)
                return;
            TIconDirEntry entry;
            entry.Width = e[0];
            entry.Height = e[1];
            entry.ColorCount = e[2];
            entry.Reserved = e[3];
            entry.Planes = le16(e + 4);
            entry.BitCount = le16(e + 6);
            entry.BytesInRes = le32(e + 8);
            entry.ImageOffset = le32(e + 12);
            Entries.append(entry);
        }
        int64_t total = 0;
        for (int i = firstNew; i < Entries.size(); ++i) {
            const TIconDirEntry& entry = Entries[i];
            QByteArray block;
            // With four entries of 16 MB the total reaches exactly kMaxTotalBytes and passes; a
            // fifth stops the load before its block is read.
            if (entry.BytesInRes <= kMaxBlockBytes) {
                total += entry.BytesInRes;
                if (total > kMaxTotalBytes)
                    return;
                block = QByteArray(qsizetype(entry.BytesInRes), '\0');  // bytes past the end stay zero
                if (file.readAt(entry.ImageOffset, block.data(), block.size()) < 0)
                    return;
            }
            Images.append(block);
            // A directory size byte of 0 stands for 256.
            const int w = entry.Width ? entry.Width : 256;
            const int h = entry.Height ? entry.Height : 256;
            QImage image = plat::decodeIconImage(block);
            // Like the system's icon maker, deliver the size the directory asks for.
            if (!image.isNull() && image.size() != QSize(w, h))
                image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            Handles.append(image);
        }
    } catch (...) {
        // Errors stop the load silently; what was read stays.
    }
}

void TIconObj::Clear()
{
    Images.clear();
    Entries.clear();
    Handles.clear();
}
