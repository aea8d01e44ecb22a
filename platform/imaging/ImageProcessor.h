#pragma once
// The picture an editor works on, with its undo and redo lists, the clipboard operations and the
// soft drop shadow. It holds one QImage; every change goes through here and is announced by
// imageChanged(), so a view showing the picture only has to follow that signal.
//
// Undo and redo are lists of captioned pictures, newest first, each at most undoLimit() long (the
// oldest entry is dropped when a new one would pass the limit). The editing operations record their
// own undo entry and clear the redo list; undo() and redo() move the picture between the two lists
// under the caption of the entry they take.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <deque>

namespace plat {

class ImageProcessor : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultUndoLimit = 10;

    explicit ImageProcessor(QObject* parent = nullptr);

    // A new picture: no undo entry is recorded, the lists are kept (clearUndo/clearRedo empty them).
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    bool isEmpty() const { return m_image.isNull(); }

    // At least 1; shrinking drops the oldest entries beyond it.
    void setUndoLimit(int limit);
    int undoLimit() const { return m_limit; }

    // Records the picture as it is now.
    void saveUndo(const QString& caption);
    void saveRedo(const QString& caption);
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    // The newest entry's caption; empty when the list is empty.
    QString undoCaption() const;
    QString redoCaption() const;
    void clearUndo();
    void clearRedo();
    // Forgets the newest undo entry, the picture as it is.
    void dropUndo();

    // Back to the newest undo entry; the picture left goes to the redo list under that entry's
    // caption. Nothing happens (false) when there is no entry. redo() is the mirror.
    bool undo();
    bool redo();

    // The clipboard. selection is in picture pixels; an empty one means the whole picture; it is
    // clipped to the picture. copy puts the part on the clipboard; cut copies and then fills the part
    // with white. paste replaces the picture with the clipboard's; pasteToRect stretches it into the
    // selection (the whole picture without one). Each returns false and changes nothing when there is
    // nothing to work on (no picture, or no picture on the clipboard: text is ignored).
    bool copyToClipboard(const QRect& selection = QRect()) const;
    bool cutToClipboard(const QRect& selection = QRect());
    bool pasteFromClipboard();
    bool pasteToRect(const QRect& selection);

    // The picture without an alpha channel (24 bits of colour per pixel); no undo entry.
    void convertTo24Bit();

    // A soft shadow to the lower right: the canvas grows by offset + radius on the right and bottom
    // (W + 6 x H + 6 for radius 3 and offset 3, 3), white, the picture stays at the top left over a
    // blurred grey copy of its outline moved by the offset. Recorded as one undo entry.
    bool addSoftShadow(int radius, int offsetX, int offsetY);

    // The shadow itself, for callers that only want the picture.
    static QImage withSoftShadow(const QImage& image, int radius, int offsetX, int offsetY);

    // The captions of the operations' own undo entries.
    static QString cutCaption() { return QStringLiteral("Cut"); }
    static QString pasteCaption() { return QStringLiteral("Paste"); }
    static QString shadowCaption() { return QStringLiteral("Soft Shadow"); }

signals:
    void imageChanged();

private:
    struct Entry {
        QString caption;
        QImage image;
    };
    void push(std::deque<Entry>& list, const QString& caption);
    void replace(const QImage& image);
    QRect clip(const QRect& selection) const;
    void recordEdit(const QString& caption);

    QImage m_image;
    std::deque<Entry> m_undo;   // newest at the front
    std::deque<Entry> m_redo;
    int m_limit = kDefaultUndoLimit;
};

} // namespace plat
