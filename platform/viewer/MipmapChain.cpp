/*
 * Keeps level 0 as the picture that was set and builds smaller levels lazily in levelFor,
 * appending each one from the one before, so the vector only grows until setImage or clear empties
 * it.
 */
#include "platform/viewer/MipmapChain.h"

#include <algorithm>
#include <cmath>

namespace plat {

void MipmapChain::setImage(const QImage& image)
{
    m_levels.clear();
    if (!image.isNull())
        m_levels.push_back(image);
}

void MipmapChain::clear() { m_levels.clear(); }

const QImage& MipmapChain::levelFor(double scale)
{
    if (m_levels.empty())
        return m_empty;
    if (!(scale < 0.5))
        return m_levels.front();
    // Level n halves n times: the wanted level is the largest n with 2^-n >= scale.
    const int wanted = std::min(30, int(std::floor(std::log2(1.0 / scale))));
    while (int(m_levels.size()) <= wanted) {
        const QImage& prev = m_levels.back();
        if (prev.width() == 1 && prev.height() == 1)
            break;
        const int w = std::max(1, (prev.width() + 1) / 2);
        const int h = std::max(1, (prev.height() + 1) / 2);
        QImage next = prev.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (next.isNull())   // out of memory: draw from the last level made
            break;
        if (next.format() != prev.format())
            next.convertTo(prev.format());
        m_levels.push_back(std::move(next));
    }
    // If building stopped at 1 x 1 or on a failed scale, the deepest level made stands in.
    return m_levels[std::min<size_t>(size_t(wanted), m_levels.size() - 1)];
}

qint64 MipmapChain::bytesBeyondLevel0() const
{
    qint64 n = 0;
    for (size_t i = 1; i < m_levels.size(); ++i)
        n += m_levels[i].sizeInBytes();
    return n;
}

} // namespace plat
