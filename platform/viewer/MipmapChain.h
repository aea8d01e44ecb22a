#pragma once
// Pre-halved copies of one picture for drawing it small: level 0 is the picture itself (shared, not
// copied), level n is level n - 1 halved by area averaging (each side rounded up, never below 1).
// Levels are made on first use and kept until the picture changes, so zooming and panning at a low
// zoom read a small level instead of the whole picture, and the levels together cost at most about a
// third of the picture's memory.
#include <QImage>

#include <vector>

namespace plat {

class MipmapChain {
public:
    void setImage(const QImage& image);
    void clear();
    const QImage& image() const { return m_levels.empty() ? m_empty : m_levels.front(); }

    // The smallest level that is still at least `scale` times the picture along its longer scaled axis
    // (scale = device pixels per picture pixel); level 0 for scale >= 0.5.
    const QImage& levelFor(double scale);
    int levelsMade() const { return int(m_levels.size()); }
    qint64 bytesBeyondLevel0() const;

private:
    std::vector<QImage> m_levels;
    QImage m_empty;
};

} // namespace plat
