/*
 * Keeps the one picture being edited, plus two bounded lists of captioned pictures for undo and
 * redo, and carries out the clipboard, 24-bit and shadow edits on it. Every change to the picture
 * goes through replace(), which emits imageChanged(). An edit calls recordEdit() before it changes
 * anything, so the undo entry holds the picture as it was and the redo list is emptied. undo() and
 * redo() each push the current picture onto the other list before replacing it. withSoftShadow()
 * is static and touches no state, so addSoftShadow() builds the result first and records an undo
 * entry only when that worked.
 */
#include "platform/imaging/ImageProcessor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// How dark the shadow is where the outline covers it fully (of 255).
constexpr int kShadowStrength = 128;

// The clipboard's picture, or a null image (no clipboard, text, damaged data).
QImage clipboardImage()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return {};
    // A null QImage comes back when the variant holds no picture, and callers take that as nothing
    // to paste.
    return qvariant_cast<QImage>(data->imageData());
}

// One pass of a box blur of width 2r + 1 over n values at in[i * step], written to out (same layout).
// Values outside the line count as 0.
void boxLine(const quint16* in, quint16* out, int n, qsizetype step, int r, int window)
{
    // Primes the sum with the first r values (fewer on a shorter line), so at i = 0 only in[r]
    // still has to be added. Example r = 1, n = 4, window 3: out[0] = (in0 + in1) / 3, out[1] =
    // (in0 + in1 + in2) / 3, out[3] = (in2 + in3) / 3. Missing values add nothing but the divisor
    // stays 3, so the ends fade.
    int sum = 0;
    for (int i = 0; i < std::min(r, n); ++i)
        sum += in[i * step];
    for (int i = 0; i < n; ++i) {
        if (i + r < n)
            sum += in[(i + r) * step];
        if (i - r - 1 >= 0)
            sum -= in[(i - r - 1) * step];
        out[i * step] = quint16(sum / window);
    }
}

} // namespace

ImageProcessor::ImageProcessor(QObject* parent) : QObject(parent) {}

void ImageProcessor::setImage(const QImage& image)
{
    replace(image);
}

void ImageProcessor::replace(const QImage& image)
{
    m_image = image;
    emit imageChanged();
}

void ImageProcessor::setUndoLimit(int limit)
{
    // Entries are newest first, so pop_back() drops the oldest; a limit below 1 becomes 1.
    m_limit = std::max(1, limit);
    while (int(m_undo.size()) > m_limit)
        m_undo.pop_back();
    while (int(m_redo.size()) > m_limit)
        m_redo.pop_back();
}

void ImageProcessor::push(std::deque<Entry>& list, const QString& caption)
{
    // Stores the current picture, not one passed in, so callers push before they change m_image.
    list.push_front(Entry{caption, m_image});
    while (int(list.size()) > m_limit)
        list.pop_back();
}

void ImageProcessor::saveUndo(const QString& caption)
{
    push(m_undo, caption);
}

void ImageProcessor::saveRedo(const QString& caption)
{
    push(m_redo, caption);
}

QString ImageProcessor::undoCaption() const
{
    return m_undo.empty() ? QString() : m_undo.front().caption;
}

QString ImageProcessor::redoCaption() const
{
    return m_redo.empty() ? QString() : m_redo.front().caption;
}

void ImageProcessor::clearUndo()
{
    m_undo.clear();
}

void ImageProcessor::clearRedo()
{
    m_redo.clear();
}

void ImageProcessor::dropUndo()
{
    if (!m_undo.empty())
        m_undo.pop_front();
}

bool ImageProcessor::undo()
{
    if (m_undo.empty())
        return false;
    // The current picture goes to redo under the undone entry's caption, so redoCaption() now
    // names the operation that undoCaption() named before.
    Entry entry = std::move(m_undo.front());
    m_undo.pop_front();
    push(m_redo, entry.caption);
    replace(entry.image);
    return true;
}

bool ImageProcessor::redo()
{
    if (m_redo.empty())
        return false;
    Entry entry = std::move(m_redo.front());
    m_redo.pop_front();
    push(m_undo, entry.caption);
    replace(entry.image);
    return true;
}

QRect ImageProcessor::clip(const QRect& selection) const
{
    const QRect all = m_image.rect();
    // An invalid or empty selection means the whole picture; a selection wholly outside the
    // picture clips to an empty rect, which callers reject.
    if (!selection.isValid() || selection.isEmpty())
        return all;
    return selection.intersected(all);
}

void ImageProcessor::recordEdit(const QString& caption)
{
    saveUndo(caption);
    clearRedo();
}

bool ImageProcessor::copyToClipboard(const QRect& selection) const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_image.isNull() || !clipboard)
        return false;
    const QRect part = clip(selection);
    if (part.isEmpty())
        return false;
    // The whole picture is handed over as it is, without copying its pixels.
    clipboard->setImage(part == m_image.rect() ? m_image : m_image.copy(part));
    return true;
}

bool ImageProcessor::cutToClipboard(const QRect& selection)
{
    // Clipped here as well, so the white fill below covers exactly the part that was copied.
    const QRect part = clip(selection);
    if (!copyToClipboard(part))
        return false;
    // Recorded only once the copy worked and before the picture changes, so the undo entry is the
    // uncut picture.
    recordEdit(cutCaption());
    // QPainter cannot paint on palette formats; premultiplied ARGB keeps transparency, and RGB32
    // serves every opaque format.
    QImage cut = m_image.convertToFormat(m_image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
    // Opaque white is drawn over the part, so in a picture with alpha the cut area becomes opaque
    // white, not transparent.
    QPainter(&cut).fillRect(part, Qt::white);
    replace(cut);
    return true;
}

bool ImageProcessor::pasteFromClipboard()
{
    const QImage pasted = clipboardImage();
    if (pasted.isNull())
        return false;
    recordEdit(pasteCaption());
    replace(pasted);
    return true;
}

bool ImageProcessor::pasteToRect(const QRect& selection)
{
    // With no picture there is nothing to stretch into, so the clipboard picture becomes the
    // picture at its own size.
    if (m_image.isNull())
        return pasteFromClipboard();
    const QImage pasted = clipboardImage();
    const QRect part = clip(selection);
    if (pasted.isNull() || part.isEmpty())
        return false;
    recordEdit(pasteCaption());
    QImage result = m_image.convertToFormat(m_image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                      : QImage::Format_RGB32);
    {
        // The painter lives in its own scope so it has finished with result before replace() takes
        // it.
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source composition copies the pasted pixels, alpha included, instead of blending them
        // over what lies beneath.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(part, pasted);
    }
    replace(result);
    return true;
}

void ImageProcessor::convertTo24Bit()
{
    // An RGB32 picture is left alone and no imageChanged() is sent.
    if (m_image.isNull() || m_image.format() == QImage::Format_RGB32)
        return;
    // Transparent parts become white, as they would show on the view's background.
    QImage opaque(m_image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter(&opaque).drawImage(0, 0, m_image);
    replace(opaque);
}

QImage ImageProcessor::withSoftShadow(const QImage& image, int radius, int offsetX, int offsetY)
{
    if (image.isNull())
        return {};
    // Negative values become 0, so the shadow only falls to the lower right; 1000 caps how far the
    // canvas grows.
    radius = std::clamp(radius, 0, 1000);
    offsetX = std::clamp(offsetX, 0, 1000);
    offsetY = std::clamp(offsetY, 0, 1000);
    const int w = image.width(), h = image.height();
    // Example: a 100 x 50 picture with radius 3 and offset 3, 3 gives a 106 x 56 canvas.
    const int cw = w + offsetX + radius, ch = h + offsetY + radius;
    QImage canvas(cw, ch, QImage::Format_RGB32);
    // A canvas too large to allocate is null, and the caller then leaves the picture unchanged.
    if (canvas.isNull())
        return {};

    const bool opaque = !image.hasAlphaChannel();
    if (opaque) {
        // An opaque picture covers the shadow but for a strip right of it and one below it. Its
        // outline is a rectangle, so the blur across and down is the product of two line blurs: the
        // same numbers as the general way below, for those strips alone.
        const auto counts = [radius](int n, int from, int length) {
            std::vector<int> c(size_t(n), 0);
            for (int i = 0; i < n; ++i)
                c[size_t(i)] = std::max(0, std::min(i + radius, from + length - 1) - std::max(i - radius, from) + 1);
            return c;
        };
        const int window = 2 * radius + 1;
        std::vector<int> across = counts(cw, offsetX, w);
        for (int& a : across)
            a = a * 255 / window;
        const std::vector<int> down = counts(ch, offsetY, h);
        const QImage source = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
        if (source.isNull())
            return {};
        for (int y = 0; y < ch; ++y) {
            auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            int x = 0;
            // The first h rows start with the picture's own pixels, which hide the shadow, so the
            // shadow is only computed to their right and below.
            if (y < h) {
                std::memcpy(out, source.constScanLine(y), size_t(w) * 4);
                x = w;
            }
            for (; x < cw; ++x) {
                // Example radius 3: with full cover, across 255 and down 7 give cover 255 and grey
                // 255 - 128 = 127; with no cover the pixel stays white.
                const int cover = across[size_t(x)] * down[size_t(y)] / window;
                const int grey = 255 - cover * kShadowStrength / 255;
                out[x] = qRgb(grey, grey, grey);
            }
        }
        return canvas;
    }

    // The outline's coverage (0..255) moved by the offset, then blurred across and down.
    std::vector<quint16> plane(size_t(cw) * size_t(ch), 0), tmp(plane.size(), 0);
    const QImage alpha = opaque ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // Row y of the picture lands at row y + offsetY, column offsetX, of the plane; everything
        // else stays 0.
        quint16* row = plane.data() + size_t(y + offsetY) * size_t(cw) + offsetX;
        if (opaque) {
            std::fill(row, row + w, quint16(255));
        } else {
            const auto* src = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = quint16(qAlpha(src[x]));
        }
    }
    const int window = 2 * radius + 1;
    // First pass: each row is blurred across into tmp, with values outside the canvas counting as
    // 0.
    for (int y = 0; y < ch; ++y)
        boxLine(plane.data() + size_t(y) * size_t(cw), tmp.data() + size_t(y) * size_t(cw), cw, 1, radius, window);
    // Down the columns, a row at a time: running column sums keep the memory access in rows.
    std::vector<int> sums(size_t(cw), 0);
    const auto row = [&](int y) { return tmp.data() + size_t(y) * size_t(cw); };
    // Primes the column sums as boxLine does, so row y's sums span rows y - r .. y + r once row y
    // + r is added.
    for (int y = 0; y < std::min(radius, ch); ++y)
        for (int x = 0; x < cw; ++x)
            sums[size_t(x)] += row(y)[x];
    for (int y = 0; y < ch; ++y) {
        if (y + radius < ch) {
            const quint16* add = row(y + radius);
            for (int x = 0; x < cw; ++x)
                sums[size_t(x)] += add[x];
        }
        if (y - radius - 1 >= 0) {
            const quint16* sub = row(y - radius - 1);
            for (int x = 0; x < cw; ++x)
                sums[size_t(x)] -= sub[x];
        }
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < cw; ++x) {
            // Each tmp value is at most 255 and a sum covers at most window rows, so cover stays
            // in 0 .. 255.
            const int cover = sums[size_t(x)] / window;
            const int grey = 255 - cover * kShadowStrength / 255;
            out[x] = qRgb(grey, grey, grey);
        }
    }

    // The picture itself on top, at the top left.
    if (opaque && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)) {
        for (int y = 0; y < h; ++y)
            std::memcpy(canvas.scanLine(y), image.constScanLine(y), size_t(w) * 4);
    } else {
        // drawImage blends the picture's alpha over the grey, so its transparent parts show the
        // shadow beneath.
        QPainter(&canvas).drawImage(0, 0, image);
    }
    return canvas;
}

bool ImageProcessor::addSoftShadow(int radius, int offsetX, int offsetY)
{
    if (m_image.isNull())
        return false;
    // Built before anything is recorded, so a failure leaves the picture and both lists as they
    // were.
    QImage shadowed = withSoftShadow(m_image, radius, offsetX, offsetY);
    if (shadowed.isNull())
        return false;
    recordEdit(shadowCaption());
    replace(shadowed);
    return true;
}

} // namespace plat
