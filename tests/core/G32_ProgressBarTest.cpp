// Pixels of rendered bars: the well, the bar length, the shading per row, the raised edge and the divider.
#include "core/widgets/G32_ProgressBar.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr plat::Colour kGrey = 0x00808080;     // well
constexpr plat::Colour kBar = 0x00C08040;      // 0x00BBGGRR: red 0x40, green 0x80, blue 0xC0

QRgb add(QRgb c, int n)
{
    auto ch = [n](int v) { return std::clamp(v + n, 0, 255); };
    return qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
}

QRgb blendOver(QRgb d, int s, int a)
{
    auto mix = [&](int v) { return (s * a + v * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(d)), mix(qGreen(d)), mix(qBlue(d)));
}

struct Rendered {
    QImage img;
    QRgb frame;
    QRgb at(int x, int y) const { return img.pixel(x, y) | 0xFF000000u; }
};

Rendered render(int min, int max, int pos, bool framed = true, int contrast = 64)
{
    TG32_ProgressBar bar;
    bar.SetBackColor(kGrey);
    bar.SetColor(kBar);
    bar.SetFramed(framed);
    bar.SetContrast(contrast);
    bar.SetMin(min);
    bar.SetMax(max);
    bar.SetPosition(pos);
    return {bar.grab().toImage().convertToFormat(QImage::Format_ARGB32),
            TG32_ProgressBar::ToBufferColor(plat::clWindowFrame, bar.palette())};
}

const QRgb well = qRgb(0x80, 0x80, 0x80);
const QRgb wellShadow = qRgb(0x60, 0x60, 0x60);
const QRgb body = qRgb(0x40, 0x80, 0xC0);

} // namespace

TEST(G32_ProgressBarTest, DefaultsAsCreated)
{
    TG32_ProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(150, 16));
    EXPECT_EQ(bar.BackColor(), plat::clBtnShadow);
    EXPECT_EQ(bar.Color(), plat::clWindow);
    EXPECT_EQ(bar.Contrast(), 64);
    EXPECT_TRUE(bar.Framed());
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(G32_ProgressBarTest, HalfBarFramed)
{
    const Rendered r = render(0, 100, 50);
    // Q spans x 1..148 (148 wide): X = 1 + 50*148/100 = 75, so the bar covers columns 1..74.
    EXPECT_EQ(r.at(0, 0), r.frame);
    EXPECT_EQ(r.at(149, 15), r.frame);
    EXPECT_EQ(r.at(100, 1), wellShadow);          // well top row
    EXPECT_EQ(r.at(100, 14), well);               // no light bottom edge when framed
    EXPECT_EQ(r.at(148, 8), well);                // nor a light right edge
    EXPECT_EQ(r.at(75, 5), r.frame);              // the divider at the end of the bar
    EXPECT_EQ(r.at(75, 15), r.frame);
    EXPECT_EQ(r.at(76, 5), well);
    // Rows 1..14: Mid 8, Ht 14. Offsets: row 2 +27 (64*6/14), row 8 0, row 13 -22 (64*-5/14 toward zero).
    EXPECT_EQ(r.at(40, 8), body);
    EXPECT_EQ(r.at(40, 2), add(body, 27));
    EXPECT_EQ(r.at(40, 13), add(body, -22));
    // Raised edge: row 1 is body+32 under white at 163, row 14 is body-27 under black at 81.
    EXPECT_EQ(r.at(40, 1), blendOver(add(body, 32), 255, 163));
    EXPECT_EQ(r.at(40, 14), blendOver(add(body, -27), 0, 81));
    EXPECT_EQ(r.at(1, 8), blendOver(body, 255, 163));   // left column
    EXPECT_EQ(r.at(74, 8), blendOver(body, 0, 81));     // right column
}

TEST(G32_ProgressBarTest, EmptyAndFullBars)
{
    struct Case {
        const char* what;
        int min, max, pos;
        bool full;
    };
    const Case cases[] = {
        {"min 1 max 10001 pos 0", 1, 10001, 0, false},
        {"min 1 max 10001 pos 1", 1, 10001, 1, false},
        {"max equals min", 50, 50, 70, false},
        {"min above max", 100, 0, 50, false},
        {"position at max", 0, 100, 100, true},
        {"position above max", 0, 100, 1000, true},
    };
    for (const Case& c : cases) {
        const Rendered r = render(c.min, c.max, c.pos);
        EXPECT_EQ(r.at(0, 0), r.frame) << c.what;
        EXPECT_EQ(r.at(149, 8), r.frame) << c.what;   // the divider of a full bar falls on the frame
        if (c.full) {
            EXPECT_EQ(r.at(74, 8), body) << c.what;
            EXPECT_EQ(r.at(148, 8), blendOver(body, 0, 81)) << c.what;
        } else {
            EXPECT_EQ(r.at(1, 8), wellShadow) << c.what;   // the left shadow column, no bar
            EXPECT_EQ(r.at(74, 8), well) << c.what;
        }
    }
}

TEST(G32_ProgressBarTest, WideRangesDoNotOverflow)
{
    // (Position - Min) * width exceeds 32 bits here; the bar must still be about half.
    const Rendered r = render(-2000000000, 2000000000, 0);
    EXPECT_EQ(r.at(75, 8), r.frame);   // X = 1 + 2e9*148/4e9 = 75
    EXPECT_EQ(r.at(74, 8), blendOver(body, 0, 81));
    EXPECT_EQ(r.at(40, 8), body);
    EXPECT_EQ(r.at(100, 8), well);
}

TEST(G32_ProgressBarTest, OnePixelBarGetsBodyEdgeAndDivider)
{
    const Rendered r = render(0, 148, 1);   // X = 1 + 1*148/148 = 2
    EXPECT_EQ(r.at(1, 8), blendOver(blendOver(body, 255, 163), 0, 81));   // left and right column coincide
    EXPECT_EQ(r.at(2, 8), r.frame);
    EXPECT_EQ(r.at(3, 8), well);
}

TEST(G32_ProgressBarTest, ContrastAndFrameVariants)
{
    const Rendered flat = render(0, 100, 50, true, 0);
    EXPECT_EQ(flat.at(40, 2), body);
    EXPECT_EQ(flat.at(40, 13), body);
    const Rendered reversed = render(0, 100, 50, true, -64);
    EXPECT_EQ(reversed.at(40, 2), add(body, -27));
    EXPECT_EQ(reversed.at(40, 13), add(body, 22));

    const Rendered open = render(0, 100, 50, false);
    // Unframed: Q is the whole client area; X = 50*150/100 = 75.
    EXPECT_EQ(open.at(100, 0), wellShadow);
    EXPECT_EQ(open.at(100, 15), add(wellShadow, 64));   // light bottom edge
    EXPECT_EQ(open.at(149, 8), add(wellShadow, 64));    // light right edge
    EXPECT_EQ(open.at(75, 8), well);                     // no divider
    EXPECT_EQ(open.at(40, 8), body);                     // Mid 8, Ht 16
}

namespace {
class CountingBar : public TG32_ProgressBar {
public:
    int paints = 0;

protected:
    void DoPaintBuffer() override
    {
        ++paints;
        TG32_ProgressBar::DoPaintBuffer();
    }
};
} // namespace

TEST(G32_ProgressBarTest, PositionRepaintsAtOnceOnlyWhenItChanges)
{
    CountingBar bar;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.repaint();
    const int before = bar.paints;
    ASSERT_GE(before, 1);
    bar.SetPosition(0);
    EXPECT_EQ(bar.paints, before);
    for (int i = 1; i <= 5; ++i) {
        bar.SetPosition(i * 10);
        EXPECT_EQ(bar.paints, before + i);   // painted before SetPosition returned
    }
    bar.SetMax(200);                          // deferred: nothing painted yet
    EXPECT_EQ(bar.paints, before + 5);
}
