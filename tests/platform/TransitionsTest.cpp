// The 48 transitions as pure functions: the first frame is the old picture, the last the new one bit
// for bit, and a middle frame follows each effect's geometry at a few chosen pixels.
#include "platform/transitions/Transitions.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int W = 200, H = 100;

// Every pixel names its picture (blue 0: A, 255: B) and its place (red x, green y), so a probe tells
// which picture a frame shows there and from where.
QImage coded(int blue)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixel(x, y, qRgb(x, y, blue));
    return img;
}

struct Probe {
    int x, y;
    char from;            // 'A' or 'B'
    int sx = -2, sy = -2;  // the source pixel; -2: the probe's own place, -1: not checked (scaled)
};

struct Case {
    const char* name;
    std::vector<Probe> probes;   // at t = 0.5
    double share = -1;           // the share of B's pixels at t = 0.5 (random orders), -1: not checked
};

double shareOfB(const QImage& frame)
{
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            n += qBlue(frame.pixel(x, y)) == 255;
    return double(n) / (W * H);
}

TEST(TransitionsTest, EveryEffectRunsFromAToBAlongItsGeometry)
{
    const int C = -1;
    // Hard wipes and slides probe well away from their edges; straight wipes trail a soft band of
    // W / 8 (or H / 8) behind the edge, which stands at t * (length + band).
    const std::vector<Case> cases = {
        {"alpha_1", {}},
        {"alpha_2", {{10, 0, 'B'}, {10, 1, 'A'}, {150, 98, 'B'}}},
        {"block", {}, 0.5},
        {"block_puzzle", {}, 0.5},
        {"block_dual_puzzle", {}, 0.5},
        {"circle", {{100, 50, 'B'}, {140, 50, 'B'}, {5, 5, 'A'}, {195, 95, 'A'}}},
        {"diagonal", {{0, 0, 'B'}, {60, 30, 'B'}, {199, 99, 'A'}}},
        {"drip_left", {{199, 50, 'B'}, {0, 50, 'A'}}},
        {"drip_down", {{100, 0, 'B'}, {100, 99, 'A'}}},
        {"drip_right", {{0, 50, 'B'}, {199, 50, 'A'}}},
        {"drip_up", {{100, 99, 'B'}, {100, 0, 'A'}}},
        {"fuse", {}, 0.5},
        {"interlaced", {{50, 0, 'B'}, {50, 98, 'B'}, {50, 1, 'A'}, {50, 97, 'A'}}},
        {"push_down", {{30, 10, 'B', 30, 60}, {30, 80, 'A', 30, 30}}},
        {"push_left", {{20, 30, 'A', 120, 30}, {150, 30, 'B', 50, 30}}},
        {"push_right", {{20, 30, 'B', 120, 30}, {150, 30, 'A', 50, 30}}},
        {"push_up", {{30, 10, 'A', 30, 60}, {30, 80, 'B', 30, 30}}},
        {"radial_1", {{150, 50, 'B'}, {50, 50, 'A'}}},
        {"radial_2", {{150, 25, 'B'}, {50, 75, 'B'}, {50, 25, 'A'}, {150, 75, 'A'}}},
        {"roll_down", {{30, 10, 'B'}, {30, 90, 'A'}}},
        {"roll_left", {{190, 30, 'B'}, {10, 30, 'A'}}},
        {"roll_right", {{10, 30, 'B'}, {190, 30, 'A'}}},
        {"roll_up", {{30, 90, 'B'}, {30, 10, 'A'}}},
        {"slide_down", {{30, 10, 'B', 30, 60}, {30, 80, 'A'}}},
        {"slide_d_l", {{150, 10, 'B', 50, 60}, {50, 80, 'A'}}},
        {"slide_d_r", {{50, 10, 'B', 150, 60}, {150, 80, 'A'}}},
        {"slide_in", {{100, 50, 'B', C, C}, {5, 5, 'A'}}},
        {"slide_l", {{150, 30, 'B', 50, 30}, {50, 30, 'A'}}},
        {"slide_out", {{100, 50, 'A', C, C}, {5, 5, 'B'}}},
        {"slide_r", {{50, 30, 'B', 150, 30}, {150, 30, 'A'}}},
        {"slide_up", {{30, 80, 'B', 30, 30}, {30, 10, 'A'}}},
        {"slide_u_l", {{150, 80, 'B', 50, 30}, {50, 10, 'A'}}},
        {"slide_u_r", {{50, 80, 'B', 150, 30}, {150, 10, 'A'}}},
        {"water_down", {{30, 10, 'B'}, {30, 90, 'A'}}},
        {"water_left", {{190, 30, 'B'}, {10, 30, 'A'}}},
        {"water_right", {{10, 30, 'B'}, {190, 30, 'A'}}},
        {"water_up", {{30, 90, 'B'}, {30, 10, 'A'}}},
        {"wipe_d", {{30, 40, 'B'}, {30, 70, 'A'}}},
        {"wipe_d_l", {{180, 10, 'B'}, {20, 90, 'A'}}},
        {"wipe_d_r", {{20, 10, 'B'}, {180, 90, 'A'}}},
        {"wipe_in", {{5, 5, 'B'}, {100, 50, 'A'}}},
        {"wipe_l", {{120, 30, 'B'}, {80, 30, 'A'}}},
        {"wipe_out", {{100, 50, 'B'}, {5, 5, 'A'}}},
        {"wipe_r", {{80, 30, 'B'}, {120, 30, 'A'}}},
        {"wipe_up", {{30, 60, 'B'}, {30, 40, 'A'}}},
        {"wipe_u_l", {{180, 90, 'B'}, {20, 10, 'A'}}},
        {"wipe_u_r", {{20, 90, 'B'}, {180, 10, 'A'}}},
    };
    const QImage A = coded(0), B = coded(255);
    QImage frame(W, H, QImage::Format_RGB32);
    const uchar* pixels = frame.constBits();
    int checked = 0;
    // Every effect's middle frame on one sheet, for a person to look at.
    QImage sheet(8 * (W + 4), 6 * (H + 4), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int cell = 0;
    for (const TTransition& effect : SlideTransitions()) {
        SCOPED_TRACE(effect.Name);
        RenderTransition(effect, A, B, 0, frame);
        EXPECT_EQ(frame, A);
        RenderTransition(effect, A, B, 1, frame);
        EXPECT_EQ(frame, B);
        RenderTransition(effect, A, B, 0.5, frame);
        EXPECT_EQ(frame.constBits(), pixels) << "the frame was allocated anew";
        sheetPainter.drawImage((cell % 8) * (W + 4) + 2, (cell / 8) * (H + 4) + 2, frame);
        ++cell;
        if (effect.Kind == TTransitionKind::Cut) {   // a cut has no frame between the two
            EXPECT_EQ(effect.DurationMs, 0);
            continue;
        }
        EXPECT_NE(frame, A);
        EXPECT_NE(frame, B);
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == std::string(effect.Name); });
        ASSERT_NE(c, cases.end());
        ++checked;
        for (const Probe& p : c->probes) {
            const QRgb px = frame.pixel(p.x, p.y);
            EXPECT_EQ(qBlue(px), p.from == 'B' ? 255 : 0) << p.x << "," << p.y;
            if (p.sx == -1)
                continue;
            EXPECT_EQ(qRed(px), p.sx == -2 ? p.x : p.sx) << p.x << "," << p.y;
            EXPECT_EQ(qGreen(px), p.sx == -2 ? p.y : p.sy) << p.x << "," << p.y;
        }
        if (c->share >= 0)
            EXPECT_NEAR(shareOfB(frame), c->share, 0.05);
        if (effect.Kind == TTransitionKind::Blend && effect.Passes == 1)
            EXPECT_NEAR(qBlue(frame.pixel(W / 2, H / 2)), 128, 2);
    }
    EXPECT_EQ(checked, kTransitionCount - 1);
    sheetPainter.end();
    const QString dir = qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + "/screenshots";
    QDir().mkpath(dir);
    sheet.save(dir + "/slide-transitions-half.png");
}

TEST(TransitionsTest, AFrameOfAnotherSizeIsLeftAlone)
{
    const QImage A = coded(0), B = coded(255);
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    const QImage before = small;
    RenderTransition(SlideTransitions()[0], A, B, 0.5, small);
    EXPECT_EQ(small, before);
}

} // namespace
