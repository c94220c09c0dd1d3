/*
 * Lays a logo over a video window by painting it into a transparent picture the size of the
 * window's frame and giving that to an overlay layer. The position is computed in client
 * coordinates, then shifted into frame coordinates. The wanted visibility is kept apart from the
 * layer, so it survives a Destroy and is applied again by the next Create.
 */
#include "visual/CHabillage.h"

#include "core/CAppcfg.h"
#include "visual/CLayerWindow.h"
#include "visual/CSynthe.h"
#include "visual/Drawing.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>

QRect ComputeLogoRect(int clientWidth, int clientHeight, int imageWidth, int imageHeight, int pctSize, int pctPosX,
                      int pctPosY)
{
    if (imageWidth <= 0 || imageHeight <= 0) {
        return QRect();
    }
    const int left = clientWidth * pctPosX / 100;
    const int top = clientHeight * pctPosY / 100;
    const int height = clientHeight * pctSize / 100;
    // With a client height of 1085 and a size of 10 percent, the height is cut to 108 but the
    // width starts from 108.5: a 2:1 image comes out 217 wide, not 216.
    const float unrounded = float(clientHeight) * float(pctSize) / 100.0f;
    const int width = int((float(imageWidth) / float(imageHeight)) * unrounded);
    return QRect(left, top, width, height);
}

CHabillage::~CHabillage()
{
    Destroy();
}

bool CHabillage::Create(QWidget* videoWindow)
{
    m_pVideoWindow = videoWindow;
    if (!videoWindow) {
        return false;
    }
    const QRect client = ClientRectOf(videoWindow);
    const QRect frame = videoWindow->frameGeometry();
    const int clientWidth = client.width();
    const int clientHeight = client.height();
    // Client origin inside the layer: the border, plus the caption when the
    // window has one.
    const QPoint clientInLayer = videoWindow->mapToGlobal(client.topLeft()) - frame.topLeft();

    m_pLayer = std::make_unique<CLayerWindow>(videoWindow, "LayerHabillage", true, kLogoLayerRank);
    m_pLayer->SetTranslucent(true);
    // At least one pixel each way, because a QImage of zero size is null and could not be painted
    // on.
    QImage picture(frame.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    m_LogoRect = QRect();

    const QImage logo = LoadImageFile(g_Appcfg.PathLogo);
    if (!logo.isNull()) {
        const QRect inClient = ComputeLogoRect(clientWidth, clientHeight, logo.width(), logo.height(),
                                               g_Appcfg.PctSizeLogo, g_Appcfg.PctPosXLogo, g_Appcfg.PctPosYLogo);
        // With a border of 4 and a caption of 30, a logo at (0, 0) in the client area lands at (4,
        // 34) in the layer.
        m_LogoRect = inClient.translated(clientInLayer);
        if (!m_LogoRect.isEmpty()) {
            QPainter dc(&picture);
            dc.setRenderHint(QPainter::SmoothPixmapTransform);
            dc.drawImage(m_LogoRect, logo);
        }
    }
    // The picture first, then the one state of the logo: a layer never shows
    // before it has its picture, and no pair of hide and show can leave it
    // hidden.
    const auto& link = m_pLayer->Link();
    link->Update(std::move(picture), frame.topLeft());
    link->Show(m_bShown);
    return true;
}

bool CHabillage::Destroy()
{
    m_pLayer.reset();
    m_pVideoWindow = nullptr;
    return true;
}

bool CHabillage::Recreate()
{
    // Saved first, because Destroy clears the member that Create needs.
    QWidget* window = m_pVideoWindow;
    Destroy();
    Create(window);
    return true;
}

bool CHabillage::Show(bool show)
{
    // Remembered even when there is no layer, for Create to apply later.
    m_bShown = show;
    if (m_pLayer) {
        m_pLayer->Link()->Show(show);
    }
    return true;
}
