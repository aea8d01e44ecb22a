#pragma once
// Transition effects, shared by the slide show (all 48) and the About box (a drip). Each is a pure
// function of the picture it starts from (A), the picture it ends on (B) and the progress T in
// [0, 1]: it paints that moment into a frame the caller allocated once, so playing an effect
// allocates nothing per frame. No widget is involved.
//
// T = 0 gives A and T = 1 gives B, bit for bit; the frames between follow the effect's geometry.
// Effects with a random look (block order, fuse, drip lengths) draw it from fixed seeds, so one
// (A, B, T, size) always gives one frame.
#include <QImage>
#include <QString>

#include <array>

enum class TTransitionKind { Blend, Block, Circle, Diagonal, Drip, Cut, Fuse, Interlaced, Push, Radial, Roll, Slide, Waterfall, Wipe };

// The way an effect moves; "Default" is the kind's own (a wipe's is Right).
enum class TTransitionDir { Default, Down, Left, Right, Up, DownLeft, DownRight, UpLeft, UpRight, In, Out };

struct TTransition {
    const char* Name;
    TTransitionKind Kind;
    TTransitionDir Dir = TTransitionDir::Default;
    int Passes = 1;            // blend and radial: one or two
    bool Puzzle = false;       // block: the tiles of one checker colour first
    bool Dual = false;         // block: each tile with its mirror tile
    int DurationMs = 1000;     // 0: the picture is switched at once
    bool HardEdge = false;     // wipes: no soft band behind the edge
};

constexpr int kTransitionCount = 48;

// The effects in the show's order (a random index 0 .. 47 picks one).
const std::array<TTransition, kTransitionCount>& SlideTransitions();
// The index of the effect named Name, -1 when there is none.
int TransitionIndex(const QString& Name);

// A copy of Picture in the one pixel format the effects work in (32-bit RGB, opaque).
QImage TransitionImage(const QImage& Picture);

// Paints the frame of Effect at progress T (clamped to [0, 1]) from A to B into Frame. A, B and Frame
// are TransitionImage()s of one size; Frame is written in place and must not share its pixels.
void RenderTransition(const TTransition& Effect, const QImage& A, const QImage& B, double T, QImage& Frame);
