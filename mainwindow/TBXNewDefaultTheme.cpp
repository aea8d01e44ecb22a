/*
 * Paints the dockable panel frame of the new default theme and registers both new themes.
 * PaintNewDockPanelFrame draws the outer and inner frames and the caption bar. It then hands the
 * bar to a close-button callback, which paints the button and shortens the bar before the caption
 * text is drawn. The default theme's callback draws a sunken or raised edged button holding the
 * close glyph.
 */
#include "mainwindow/TBXNewDefaultTheme.h"

#include "mainwindow/TBXNewOfficeXPTheme.h"

#include <QFontMetrics>
#include <QPainter>

TTBXNewDefaultTheme::TTBXNewDefaultTheme(const QString& Name)
    : TTBXTheme(Name)
{
}

void PaintNewDockPanelFrame(QPainter& P, QRect Rq, const TTBXDockPanelInfo& Info, QColor ToolbarColour,
                            const TPanelCloseButtonPainter& CloseButton)
{
    int L = Rq.left(), T = Rq.top(), R = Rq.right() + 1, B = Rq.bottom() + 1;
    // q takes right and bottom as one past the last pixel and turns them into QRect's inclusive
    // edges; all edges in this function are kept in that exclusive form.
    auto q = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    tbx::FrameRect(P, q(L, T, R, B), ToolbarColour);
    ++L, ++T, --R, --B;
    const QFont font = tbx::SmallCaptionFont(false);
    const int SC = tbx::SmallCaptionHeight(QFontMetrics(font).height());
    int IL = L, IT = T;
    // The inner frame begins after the caption height SC: below the caption when it is on top, to
    // the right of it otherwise.
    if (Info.ShowCaption) {
        if (Info.CaptionOnTop)
            IT += SC;
        else
            IL += SC;
    }
    tbx::FrameRect(P, q(IL, IT, R, B), TTBXTheme::SysWindow());
    if (!Info.ShowCaption)
        return;
    int bl = L, bt = T, br = R, bb = B;
    if (Info.CaptionOnTop)
        bb = T + SC;
    else
        br = L + SC;
    tbx::FillRect(P, q(bl, bt, br, bb), TTBXTheme::SysButtonFace());
    const QColor S = tbx::ShadowLineColour(TTBXTheme::SysButtonFace(), TTBXTheme::SysButtonShadow());
    const QColor hi = TTBXTheme::SysButtonHighlight();
    // The lines run from (1, 1) of the caption bar's own corner.
    const int ox = bl - 1, oy = bt - 1;
    tbx::Line(P, ox + 1, oy + 1, br - 1, oy + 1, hi);
    tbx::Line(P, ox + 1, oy + 1, ox + 1, bb - 1, hi);
    tbx::Line(P, br - 1, oy + 1, br - 1, bb, S);
    tbx::Line(P, ox + 1, bb - 1, br, bb - 1, S);
    // The lowest bit of CloseButtonState asks for a close button; the callback gets the bar's
    // edges by reference and shrinks them, so the caption text ends before the button.
    if ((Info.CloseButtonState & 1) && CloseButton)
        CloseButton(P, bl, bt, br, bb);
    if (Info.CaptionOnTop) {
        bl += 2;
        br -= 2;
    } else {
        bt += 2;
        bb -= 2;
    }
    tbx::DrawPanelCaption(P, q(bl, bt, br, bb), Info.Caption, font, Info.CaptionOnTop, TTBXTheme::SysButtonText());
}

void TTBXNewDefaultTheme::PaintDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info) const
{
    const int SC = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
    PaintNewDockPanelFrame(P, R, Info, ToolbarColour(), [&](QPainter& p, int& L, int& T, int& Rt, int& B) {
        int cl = L, ct = T, cr = Rt, cb = B;
        if (Info.CaptionOnTop) {
            // The button takes the last SC pixels at the bar's end, and the bar is cut back to end
            // where the button starts.
            cl = Rt - SC;
            Rt = cl;
        } else {
            ct = B - SC;
            B = ct;
        }
        ++cl, ++ct, --cr, --cb;
        if (Info.CaptionOnTop)
            ++cl;
        else
            --cb;
        QRect C(QPoint(cl, ct), QPoint(cr - 1, cb - 1));
        // State bit 4 paints a sunken edge and shifts the glyph one pixel down and right; bit 2
        // paints a raised edge; neither leaves a flat button.
        if (Info.CloseButtonState & 4) {
            tbx::SunkenOuterEdge(p, C);
            C.translate(1, 1);
        } else if (Info.CloseButtonState & 2) {
            tbx::RaisedInnerEdge(p, C);
        }
        C.adjust(2, 2, -2, -2);
        tbx::DrawGlyph(p, (C.left() + C.right() + 1 - 7) / 2, (C.top() + C.bottom() + 1 - 6) / 2,
                       tbx::kPanelCloseGlyph, 6, 7, SysButtonText());
    });
}

void RegisterPivoraThemes()
{
    // Each name is registered only when it is not already present, so a repeated call adds
    // nothing.
    if (!IsTBXThemeRegistered(QStringLiteral("NewDefaultTheme")))
        RegisterTBXTheme(QStringLiteral("NewDefaultTheme"), [] { return new TTBXNewDefaultTheme; });
    if (!IsTBXThemeRegistered(QStringLiteral("NewOfficeXPTheme")))
        RegisterTBXTheme(QStringLiteral("NewOfficeXPTheme"), [] { return new TTBXNewOfficeXPTheme; });
}
