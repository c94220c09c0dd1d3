#pragma once
#include <QRect>

#include <memory>

class QWidget;
class CLayerWindow;

// Where the logo stands inside the client area: left and top from the
// percentages of the client size, the height from PctSizeLogo, the width
// following the image's aspect ratio from the unrounded height (single
// precision, truncated).
QRect ComputeLogoRect(int clientWidth, int clientHeight, int imageWidth, int imageHeight, int pctSize, int pctPosX,
                      int pctPosY);

// The station's logo ([Video] PathLogo) in a click-through overlay
// "LayerHabillage" covering the whole video window, frame included, at the
// size and place the [Video] percentages give inside its client area. UI
// thread only; the video manager owns the one object.
class CHabillage
{
public:
    CHabillage() = default;
    virtual ~CHabillage();
    CHabillage(const CHabillage&) = delete;
    CHabillage& operator=(const CHabillage&) = delete;

    // Reads the [Video] logo settings of g_Appcfg, makes the layer, draws the
    // logo (nothing when the file is missing or not an image) and shows it.
    // The layer shows when it was last asked to (Show), from its creation on:
    // each rebuild keeps that one state.
    bool Create(QWidget* videoWindow);
    bool Destroy();
    bool Recreate();
    bool Show(bool show);
    bool IsShown() const { return m_bShown; }

    // For tests: the layer (null when none) and where the logo was drawn in it.
    CLayerWindow* Layer() const { return m_pLayer.get(); }
    QRect LogoRectInLayer() const { return m_LogoRect; }

private:
    QWidget* m_pVideoWindow = nullptr;
    bool m_bShown = true; // not hidden for a move of the video window
    std::unique_ptr<CLayerWindow> m_pLayer;
    QRect m_LogoRect;
};
